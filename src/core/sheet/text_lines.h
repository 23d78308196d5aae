#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace embedora {

// Receives the lines of a generator one by one, so a long output can go straight to a file.
using LineSink = std::function<void(std::string_view line)>;

// Receives a generator's output as text, a line end after every line, in pieces of any size.
using TextSink = std::function<void(std::string_view text)>;

// The lines a generator gives its sink, collected: `generate` is called with the sink.
template <typename Generate>
[[nodiscard]] std::vector<std::string> CollectLines(const Generate& generate) {
    std::vector<std::string> lines;
    generate(LineSink([&lines](std::string_view line) { lines.emplace_back(line); }));
    return lines;
}

// Splits text at CR LF, lone LF or lone CR; a break at the very end adds no empty line, so ""
// gives no line at all.
[[nodiscard]] std::vector<std::string> SplitLines(std::string_view text);

// Generators return std::vector<std::string>; LinesToText (codecs' lines.h) gives its text form.

} // namespace embedora
