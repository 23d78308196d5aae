/*
 * Cuts text into lines in one pass, copying each piece out so the result doesn't depend on the
 * text's buffer.
 */
#include "core/sheet/text_lines.h"

namespace embedora {

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size; ++i) {
        const char c = text[i];
        if (c != '\r' && c != '\n')
            continue;
        lines.emplace_back(text.substr(start, i - start));
        // "a\r\nb" gives "a" and "b": the pair counts as one break.
        if (c == '\r' && i + 1 < size && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < size)
        lines.emplace_back(text.substr(start));
    return lines;
}

} // namespace embedora
