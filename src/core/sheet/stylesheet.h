#pragma once

#include "core/picture/picture.h"
#include "core/sheet/text_lines.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace embedora {

class ConversionList;
class GenerationProgress;

// What one exported entry's rule carries, told before the rule is written.
struct EmbeddedPicture {
    const std::string& path;
    std::string_view mediaType; // empty when the rule has no image line
    PictureSize size;
    std::size_t dataUriBytes = 0;
    // For the user: content of another type than the name says, an SVG without a size.
    std::vector<std::string> warnings;
    std::size_t originalBytes = 0; // the picture as read (or flattened), before optimisation
    std::size_t payloadBytes = 0;  // the bytes embedded: originalBytes unless optimised smaller
};

// The inputs of a generation besides the list, read at the moment of generation.
struct StyleSheetOptions {
    bool pngBackground = false;                  // flatten ".png" entries onto pngBackgroundColor
    RgbColor pngBackgroundColor{};               // white
    bool additionalCss = false;                  // add additionalCssLines to every rule
    std::vector<std::string> additionalCssLines; // see SplitLines for a memo's text
    bool svgBase64 = false; // SVG as Base64 like the other types, not as percent-encoded text
    // PNG and JPEG re-encoded losslessly and SVG minified (picture/internal/optimize.h), each used
    // only where its data URI comes out smaller.
    bool optimize = false;
    // Called for every exported entry, in list order on the calling thread; may throw
    // embedora::Error to stop the generation there.
    std::function<void(const EmbeddedPicture&)> embedded;
};

// "/*Powered by Embedora @<web domain>*/", the domain being a build setting.
[[nodiscard]] std::string StyleSheetBanner();

// The style sheet: the banner, then one rule per entry not marked Missing, in list order.
// Progress: Begin(all entries), Step() per exported entry, End() (also on failure). Throws
// embedora::Error for a file that can't be read or decoded; lines already handed to the sink
// are then to be discarded.
void BuildStyleSheet(const ConversionList& list, const StyleSheetOptions& options,
                     GenerationProgress* progress, const LineSink& sink);
[[nodiscard]] std::vector<std::string> BuildStyleSheet(const ConversionList& list,
                                                       const StyleSheetOptions& options,
                                                       GenerationProgress* progress = nullptr);

// The same style sheet as text, CR LF after every line, handed to sink in pieces of about a MiB:
// a file export never holds the whole sheet, nor even a whole image line. With workers > 0, that
// many threads read and check the entries' files ahead of the output, a few files at most at a
// time; the text, the progress calls and the first failure still come in list order, on the
// calling thread, exactly as without them.
void WriteStyleSheet(const ConversionList& list, const StyleSheetOptions& options,
                     GenerationProgress* progress, const TextSink& sink, unsigned workers = 0);

} // namespace embedora
