#pragma once

#include <string>
#include <string_view>

namespace embedora {

// The CSS class name of an entry, from its file name: every "." becomes "_", a "_" goes in front
// when the name does not start with "-", "_" or an ASCII letter, and every blank becomes "_".
// Everything else passes unchanged, so the ID may hold characters a selector can't carry raw.
[[nodiscard]] std::string DeriveClassId(std::string_view path);

// A class ID written as a CSS identifier for a selector: ASCII letters, digits, "-", "_" and
// non-ASCII bytes as they are, other characters escaped ("\\+", or "\\26 " for "&", "<", ">" and
// control characters, so the sheet can sit inside an XHTML style element). A leading digit, or
// a digit after a leading "-", and a lone "-" are escaped as CSS requires. Safe IDs come back
// unchanged.
[[nodiscard]] std::string CssIdentifier(std::string_view classId);

// True when the first byte of the name is "-", "_" or an ASCII letter.
[[nodiscard]] bool HasAllowedFirstCharacter(std::string_view fileName);

} // namespace embedora
