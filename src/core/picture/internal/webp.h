#pragma once

#include "core/picture/picture.h"

#include <string>
#include <string_view>

class QImage;

namespace embedora {

// A WebP picture checked by decoding every frame (libwebp); its size is the canvas's. Throws
// Error naming the file when the data is damaged, cut short or too large.
[[nodiscard]] PictureSize CheckWebp(std::string_view bytes, const std::string& path);

// Its first frame, for showing it. Throws as CheckWebp.
[[nodiscard]] QImage DecodeWebp(std::string_view bytes, const std::string& path);

} // namespace embedora
