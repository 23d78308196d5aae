#pragma once

#include <string>
#include <vector>

namespace embedora::cli {

// A dependency file as compilers write one (-MD -MP) and GNU Make and Ninja read it:
// "target: \" then each input on a continued line, then an empty rule per input, so a deleted
// input means a rebuild rather than "no rule to make target". Spaces, '#', ':' and '$' are
// escaped as both read them. Throws embedora::Error, naming the name and the character, for a
// name one of them can't read back: a line break, a character Ninja ends a name at (';', '|',
// quotes, tab, '*', '?'...), a backslash before an escaped character or at the end, and what
// Make takes for its own syntax ('=', '%', "[...]", a leading '~', "NAME(MEMBER)").
[[nodiscard]] std::string DependencyRules(const std::string& target,
                                          const std::vector<std::string>& inputs);

} // namespace embedora::cli
