#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace embedora {

// An ordered list of text lines, as every generator returns it.
using LineList = std::vector<std::string>;

// What ends each line of a text: CR LF, as the windows have always written their sheets, or LF
// for the Unix tools of web authors.
enum class LineEnds {
    CrLf,
    Lf,
};

// "\r\n" or "\n".
[[nodiscard]] std::string_view LineEndText(LineEnds ends);

// The text form of a line list: every line followed by the line end, the last one included;
// nothing else (no byte-order mark). An empty list gives an empty text.
[[nodiscard]] std::string LinesToText(const LineList& lines, LineEnds ends = LineEnds::CrLf);

} // namespace embedora
