#pragma once

#include <string_view>

namespace embedora {

// Some decoders accept a file that ends early and fill the rest with grey. False when the bytes
// are a JPEG, GIF, BMP or icon file cut short (or whose structure says data is missing); true
// for every other kind of file, which its decoder judges alone.
[[nodiscard]] bool ImageDataComplete(std::string_view bytes);

} // namespace embedora
