/*
 * Helpers that look at paths byte by byte. The name and extension lookups return views into the
 * caller's text, valid only as long as it is, while the quoted form is a new string.
 */
#include "codecs/paths.h"

namespace embedora {

std::string_view FileNameOf(std::string_view path) {
    const std::size_t separator = path.rfind('/');
    return separator == std::string_view::npos ? path : path.substr(separator + 1);
}

std::string_view ExtensionOf(std::string_view path) {
    // Searching for both characters finds whichever comes last: "/a.b/c" stops at the slash and
    // gives nothing, "x.tar.gz" gives ".gz".
    const std::size_t dot = path.find_last_of("./");
    if (dot == std::string_view::npos || path[dot] != '.')
        return {};
    return path.substr(dot);
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

std::string QuotedPath(std::string_view path) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char c : path) {
        // Unsigned, because where char is signed a UTF-8 byte would be negative and pass the test
        // for control characters below.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (c == '"')
            out += "\\\"";
        else if (byte < 0x20 || byte == 0x7F)
            out += {'\\', 'x', digits[byte >> 4], digits[byte & 15]};
        else
            out += c;
    }
    return out + "\"";
}

} // namespace embedora
