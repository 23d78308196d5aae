#pragma once

#include <QImage>

#include <string>
#include <string_view>

namespace embedora {

// The full decoder on a file's bytes: the decoder chosen as the picture loader chooses it, a size
// the header claims refused before it is allocated, the image data checked complete; an SVG
// rendered at its size (at most 4096 pixels a side). Throws embedora::Error naming the file.
[[nodiscard]] QImage DecodeImage(std::string_view bytes, const std::string& path);

} // namespace embedora
