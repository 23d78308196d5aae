#pragma once

#include <stdexcept>
#include <string>

namespace embedora {

// The one exception type of the engine. Its message is the text the user sees, so callers
// never rephrase it and tests compare it exactly.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

// "Unable to open file \"<path>\"" and "Unable to create file \"<path>\"".
[[nodiscard]] Error OpenFileError(const std::string& path);
[[nodiscard]] Error CreateFileError(const std::string& path);

} // namespace embedora
