#pragma once

#include <QImage>

#include <string>
#include <string_view>

namespace embedora {

// The full decoder on a file's bytes: the decoder chosen by the extension of path, a size the
// header claims refused before it is allocated, the image data checked complete. Throws
// embedora::Error naming the file.
[[nodiscard]] QImage DecodeImage(std::string_view bytes, const std::string& path);

} // namespace embedora
