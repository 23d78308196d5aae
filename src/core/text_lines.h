#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace embedora {

// Receives the lines of a generator one by one, so a long output can go straight to a file.
using LineSink = std::function<void(std::string_view line)>;

// Splits text at CR LF, lone LF or lone CR; a break at the very end adds no empty line, so ""
// gives no line at all.
[[nodiscard]] std::vector<std::string> SplitLines(std::string_view text);

// The text form of a line list: every line, the last one included, followed by CR LF.
[[nodiscard]] std::string LinesToText(const std::vector<std::string>& lines);

} // namespace embedora
