#pragma once

#include <string>
#include <vector>

namespace embedora::cli {

// A dependency file as compilers write one (-MD -MP) and GNU Make and Ninja read it:
// "target: \" then each input on a continued line, then an empty rule per input, so a deleted
// input means a rebuild rather than "no rule to make target". Spaces, '#', ':' and '$' are
// escaped as both read them. Throws embedora::Error for a name neither can read back: one with
// a line break or ending in a backslash.
[[nodiscard]] std::string DependencyRules(const std::string& target,
                                          const std::vector<std::string>& inputs);

} // namespace embedora::cli
