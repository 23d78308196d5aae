#pragma once

#include "core/picture/picture.h"

#include <string>
#include <string_view>

class QImage;

namespace embedora {

struct SvgSize {
    PictureSize size;
    // Neither the root's width and height nor its viewBox gave the size: it is what the renderer
    // makes of the drawing's bounds, which a browser may not agree with.
    bool fromRenderer = false;
};

// The size an SVG document is shown at: the root element's width and height (px or unitless;
// in, cm, mm, Q, pt and pc at 96 pixels an inch), a side that lacks one taken from the viewBox
// in its proportions, else from the renderer. The whole document is parsed and rendered once,
// small and off-screen. Throws Error naming the file for a document Qt SVG can't read, and for
// any document when the process has no QGuiApplication: Qt SVG needs one for the fonts of text,
// and making it is the program's business (the CLI makes one on the offscreen platform).
[[nodiscard]] SvgSize CheckSvg(std::string_view bytes, const std::string& path);

// The document rendered at its size, for showing it. Throws as CheckSvg.
[[nodiscard]] QImage RenderSvg(std::string_view bytes, const std::string& path);

// The warning for an SVG whose size came from the renderer.
[[nodiscard]] std::string SvgDefaultSizeWarning(const std::string& path, PictureSize size);

} // namespace embedora
