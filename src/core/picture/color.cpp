/*
 * Converts between opaque RGB colours and "#" plus six hex digits; text the parser accepts comes
 * back from the formatter in lower case.
 */
#include "core/picture/color.h"

#include "codecs/textcodecs.h"

namespace embedora {

std::optional<RgbColor> ParseHtmlColor(std::string_view text) {
    if (text.size() != 7 || text[0] != '#')
        return std::nullopt;
    std::uint8_t channels[3] = {};
    for (std::size_t i = 0; i < 3; ++i) {
        // Pairs start at 1, 3 and 5, so the length check above keeps every index within the text.
        const int high = HexDigitValue(text[1 + 2 * i]);
        const int low = HexDigitValue(text[2 + 2 * i]);
        if (high < 0 || low < 0)
            return std::nullopt;
        // "1a" gives 1 * 16 + 10 = 26; "ff" gives 255, the most a channel holds.
        channels[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return RgbColor{channels[0], channels[1], channels[2]};
}

std::string HtmlColorName(RgbColor color) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string name = "#";
    for (const std::uint8_t channel : {color.red, color.green, color.blue}) {
        // High half first, leading zero kept: 10 becomes "0a".
        name += digits[channel >> 4];
        name += digits[channel & 15];
    }
    return name;
}

} // namespace embedora
