/*
 * Builds the errors for files that can't be opened or created: an errno value becomes the system's
 * text in the reason, 0 leaves the reason empty, and the message holds just the fixed wording and
 * the path.
 */
#include "codecs/error.h"

#include <system_error>

namespace embedora {

std::string SystemReason(int error) {
    // The category's message is strerror's text without strerror's shared buffer.
    return std::generic_category().message(error);
}

Error OpenFileError(const std::string& path, int error) {
    return OpenFileError(path, error == 0 ? std::string() : SystemReason(error));
}

Error OpenFileError(const std::string& path, std::string reason) {
    return Error("Unable to open file \"" + path + "\"", std::move(reason));
}

Error CreateFileError(const std::string& path, int error) {
    return Error("Unable to create file \"" + path + "\"",
                 error == 0 ? std::string() : SystemReason(error));
}

} // namespace embedora
