#pragma once

#include <string>
#include <vector>

namespace embedora {

// An ordered list of text lines, as every generator returns it.
using LineList = std::vector<std::string>;

// The text form of a line list: every line followed by CR LF, the last one included; nothing else
// (no byte-order mark). An empty list gives an empty text.
[[nodiscard]] std::string LinesToText(const LineList& lines);

} // namespace embedora
