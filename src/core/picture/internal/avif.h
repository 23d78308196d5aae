#pragma once

#include "core/picture/picture.h"

#include <string>
#include <string_view>

class QImage;

namespace embedora {

// An AVIF picture checked by decoding every frame (libavif); its size is the first frame's.
// Throws Error naming the file when the data is damaged, cut short or too large.
[[nodiscard]] PictureSize CheckAvif(std::string_view bytes, const std::string& path);

// Its first frame, for showing it. Throws as CheckAvif.
[[nodiscard]] QImage DecodeAvif(std::string_view bytes, const std::string& path);

} // namespace embedora
