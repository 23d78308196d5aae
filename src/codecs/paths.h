#pragma once

#include <string>
#include <string_view>

namespace embedora {

// What follows the last "/" of the path (empty when the path ends in one). "\\" and ":" are
// ordinary characters of a file name here, as they are to the file system.
[[nodiscard]] std::string_view FileNameOf(std::string_view path);

// From the last "." of the path to its end, the dot included, when no "/" follows that dot;
// empty otherwise. "/img/logo.old.png" gives ".png".
[[nodiscard]] std::string_view ExtensionOf(std::string_view path);

// Compares two texts with the ASCII letters A to Z taken as a to z; other bytes must be equal.
[[nodiscard]] bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

// The path as a message names it, in double quotes and on one line: its control characters and
// quotes as escapes (\n, \r, \t, \", \x01, \x7f), the rest as it is.
[[nodiscard]] std::string QuotedPath(std::string_view path);

} // namespace embedora
