/*
 * Turns a file name into a class ID and writes that ID in two ways: escaped for a selector, and
 * plain for a class attribute. Both writers put U+FFFD for the same bytes and share
 * appendUtf8Sequence, so that the selector still matches the class. Utf8SequenceLength decides
 * what counts as well-formed for them.
 */
#include "core/sheet/class_id.h"

#include "codecs/paths.h"

namespace embedora {

namespace {

bool isAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The blank ends the escape, or CSS would take hex digits after it as part of the number: "1a"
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

std::size_t Utf8SequenceLength(std::string_view text, bool& xmlAllowed) {
    xmlAllowed = false;
    if (text.empty())
        return 0;
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        xmlAllowed = true;
        return 1;
    }
    // 0x80 to 0xBF only continue a sequence, and 0xC0 and 0xC1 could only start an overlong form,
    // so these get 0.
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || text.size() < length)
        return 0;
    // The shift leaves the lead byte's payload bits: 0x0F for three bytes. E2 82 AC gives 2, then
    // 0x82, then 0x20AC.
    char32_t code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(i) & 0x3F);
    }
    if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
        (length == 4 && (code < 0x10000 || code > 0x10FFFF)))
        return 0;
    // The length is still returned for these two, so a caller replaces the three bytes with one
    // U+FFFD.
    xmlAllowed = code != 0xFFFE && code != 0xFFFF;
    return length;
}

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
    // Dots are replaced before this test and blanks after it: ".a" becomes "_a" with nothing put
    // in front, but " a" becomes "__a". An empty name becomes "_".
    if (!HasAllowedFirstCharacter(id))
        id.insert(id.begin(), '_');
    for (char& c : id)
        if (c == ' ')
            c = '_';
    return id;
}

namespace {

// Copies the UTF-8 sequence text starts with, or U+FFFD for one XML can't carry; returns how many
// bytes past the first it took.
std::size_t appendUtf8Sequence(std::string& out, std::string_view text) {
    bool allowed = false;
    const std::size_t length = Utf8SequenceLength(text, allowed);
    out += allowed ? text.substr(0, length) : std::string_view("\xEF\xBF\xBD");
    return length > 0 ? length - 1 : 0;
}

} // namespace

std::string ShownClassId(std::string_view classId) {
    std::string out;
    out.reserve(classId.size());
    for (std::size_t i = 0; i < classId.size(); ++i) {
        const auto byte = static_cast<unsigned char>(classId[i]);
        if (byte < 0x20 || byte == 0x7F) {
            out += "\xEF\xBF\xBD";
        } else if (byte >= 0x80) {
            // The loop's own step covers the first byte. A malformed byte adds nothing here, so
            // reading goes on at the next byte.
            i += appendUtf8Sequence(out, classId.substr(i));
        } else {
            out += classId[i];
        }
    }
    return out;
}

std::string CssIdentifier(std::string_view classId) {
    std::string out;
    out.reserve(classId.size());
    for (std::size_t i = 0; i < classId.size(); ++i) {
        const char c = classId[i];
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            // U+FFFD, as the gallery page names the class: XML can't carry these (a tab would
            // split the class attribute), and CSS reads a NUL as U+FFFD anyway.
            out += "\xEF\xBF\xBD";
        } else if (c == '<' || c == '>' || c == '&' ||
                   // A leading digit (after at most a '-') would not start an identifier.
                   (isDigit(c) && (i == 0 || (i == 1 && classId[0] == '-')))) {
            appendHexEscape(out, byte);
        } else if (i == 0 && c == '-' && classId.size() == 1) {
            out += "\\-";
        } else if (byte >= 0x80) {
            i += appendUtf8Sequence(out, classId.substr(i));
        } else if (isAsciiLetter(c) || isDigit(c) || c == '-' || c == '_') {
            out += c;
        } else {
            // Letters and digits are taken above, so the backslash never stands before a hex
            // digit, which would make it a numeric escape.
            out += '\\';
            out += c;
        }
    }
    return out;
}

} // namespace embedora
