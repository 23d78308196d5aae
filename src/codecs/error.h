#pragma once

#include <stdexcept>
#include <string>

namespace embedora {

// The one exception type of the engine. Its message is the text the user sees, so callers
// never rephrase it and tests compare it exactly. The reason, when there is one, is the
// system's word on a failed file operation ("No space left on device"): the command-line tool
// adds it after the message, while the windows show the message alone.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message, std::string reason = {})
        : std::runtime_error(message), m_reason(std::move(reason)) {}

    [[nodiscard]] const std::string& reason() const { return m_reason; }

private:
    std::string m_reason;
};

// The system's text for an errno value, as strerror gives it.
[[nodiscard]] std::string SystemReason(int error);

// "Unable to open file \"<path>\"" and "Unable to create file \"<path>\"", with the system's
// reason for an errno value (none for 0) or a reason of our own.
[[nodiscard]] Error OpenFileError(const std::string& path, int error = 0);
[[nodiscard]] Error OpenFileError(const std::string& path, std::string reason);
[[nodiscard]] Error CreateFileError(const std::string& path, int error = 0);

} // namespace embedora
