#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace embedora {

// An opaque 24-bit colour, such as the PNG background colour.
struct RgbColor {
    std::uint8_t red = 255;
    std::uint8_t green = 255;
    std::uint8_t blue = 255;

    friend bool operator==(const RgbColor&, const RgbColor&) = default;
};

// "#RRGGBB" (hex digits in any case) to a colour; nothing for any other text.
[[nodiscard]] std::optional<RgbColor> ParseHtmlColor(std::string_view text);
// The colour as "#rrggbb".
[[nodiscard]] std::string HtmlColorName(RgbColor color);

} // namespace embedora
