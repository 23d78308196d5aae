/*
 * Makes a CSS class name from a file path, and separately writes such a name as a selector
 * identifier. The first step only replaces or adds underscores; escaping is left to the second.
 */
#include "class_id.h"

#include "paths.h"

namespace embedora {

namespace {

bool isAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The closing blank ends the escape, so a hex digit after it isn't read as part of it: "1a"
// becomes "\31 a".
void appendHexEscape(std::string& out, unsigned char c) {
    static constexpr char digits[] = "0123456789abcdef";
    out += '\\';
    if (c >= 16)
        out += digits[c >> 4];
    out += digits[c & 15];
    out += ' ';
}

} // namespace

bool HasAllowedFirstCharacter(std::string_view fileName) {
    if (fileName.empty())
        return false;
    const char first = fileName.front();
    return first == '-' || first == '_' || isAsciiLetter(first);
}

std::string DeriveClassId(std::string_view path) {
    std::string id(FileNameOf(path));
    for (char& c : id)
        if (c == '.')
            c = '_';
    // Runs after the dots are replaced, so ".a" gives "_a" with no second underscore, but before
    // the blanks are, so " a" gives "__a". An empty name becomes "_".
    if (!HasAllowedFirstCharacter(id))
        id.insert(id.begin(), '_');
    for (char& c : id)
        if (c == ' ')
            c = '_';
    return id;
}

std::string CssIdentifier(std::string_view classId) {
    std::string out;
    out.reserve(classId.size());
    for (std::size_t i = 0; i < classId.size(); ++i) {
        const char c = classId[i];
        const auto byte = static_cast<unsigned char>(c);
        if (byte == 0) {
            out += "\xEF\xBF\xBD"; // U+FFFD, as CSS reads a NUL anyway
        } else if (byte < 0x20 || byte == 0x7F || c == '<' || c == '>' || c == '&') {
            appendHexEscape(out, byte);
        } else if (isDigit(c) && (i == 0 || (i == 1 && classId[0] == '-'))) {
            // After a leading "-" a digit is escaped too: "-1" gives "-\31 ".
            appendHexEscape(out, byte);
        } else if (i == 0 && c == '-' && classId.size() == 1) {
            out += "\\-";
        } else if (byte >= 0x80 || isAsciiLetter(c) || isDigit(c) || c == '-' || c == '_') {
            out += c;
        } else {
            out += '\\';
            out += c;
        }
    }
    return out;
}

} // namespace embedora
