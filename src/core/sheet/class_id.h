#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace embedora {

// The CSS class name of an entry, from its file name: every "." becomes "_", a "_" goes in front
// when the name does not start with "-", "_" or an ASCII letter, and every blank becomes "_".
// Everything else passes unchanged, so the ID may hold characters a selector can't carry raw.
[[nodiscard]] std::string DeriveClassId(std::string_view path);

// A class ID written as a CSS identifier for a selector: ASCII letters, digits, "-", "_" and
// non-ASCII characters as they are; U+FFFD for control characters (tab and DEL included), bytes
// that are not UTF-8, U+FFFE and U+FFFF, as the gallery page names the class; other characters
// escaped ("\\+", or "\\26 " for "&", "<" and ">", so the sheet can sit inside an XHTML style
// element). A leading digit, or a digit after a leading "-", and a lone "-" are escaped as CSS
// requires. Safe IDs come back unchanged.
[[nodiscard]] std::string CssIdentifier(std::string_view classId);

// The class ID as the style sheet's selectors and the gallery page's class attributes name it,
// unescaped: control characters (tab and DEL included), bytes that are not UTF-8, U+FFFE and
// U+FFFF as U+FFFD, everything else as it is.
[[nodiscard]] std::string ShownClassId(std::string_view classId);

// The length of the well-formed UTF-8 sequence at the start of text, or 0 for a stray byte, an
// overlong form or a surrogate; xmlAllowed tells whether XML can carry its character (not U+FFFE
// or U+FFFF).
[[nodiscard]] std::size_t Utf8SequenceLength(std::string_view text, bool& xmlAllowed);

// True when the first byte of the name is "-", "_" or an ASCII letter.
[[nodiscard]] bool HasAllowedFirstCharacter(std::string_view fileName);

} // namespace embedora
