/*
 * Joins lines into one text in two passes, the first adding up the exact size so that the second
 * appends without the string having to grow.
 */
#include "codecs/lines.h"

namespace embedora {

std::string_view LineEndText(LineEnds ends) {
    return ends == LineEnds::Lf ? "\n" : "\r\n";
}

std::string LinesToText(const LineList& lines, LineEnds ends) {
    const std::string_view end = LineEndText(ends);
    std::size_t size = 0;
    for (const std::string& line : lines) {
        size += line.size() + end.size();
    }
    std::string text;
    text.reserve(size);
    for (const std::string& line : lines) {
        text += line;
        text += end;
    }
    return text;
}

} // namespace embedora
