// The class ID of any path written as a selector identifier: only identifier characters and
// escapes, nothing that would break out of a style element, and a CSS reading of the escapes
// gives the class ID back (control characters, bytes that are not UTF-8, U+FFFE and U+FFFF come
// back as U+FFFD).
#include "fuzz_check.h"

#include "core/sheet/class_id.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace embedora;

namespace {

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    return (c | 0x20) - 'a' + 10;
}

bool IsIdentifierByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

void AppendUtf8(std::string& out, unsigned long code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// CSS escapes: "\" and up to six hex digits, one white space after them swallowed; or "\" and
// any other character taken as it is. A code point below 0x80 stands for that byte.
std::string Unescape(std::string_view identifier) {
    std::string out;
    for (std::size_t i = 0; i < identifier.size(); ++i) {
        const char c = identifier[i];
        FUZZ_CHECK(c != '<' && c != '>' && c != '&');
        if (c != '\\') {
            FUZZ_CHECK(IsIdentifierByte(c));
            out += c;
            continue;
        }
        FUZZ_CHECK(i + 1 < identifier.size()); // a trailing "\" escapes nothing
        const char next = identifier[i + 1];
        FUZZ_CHECK(next != '\n' && next != '\r' && next != '\f'); // not an escape in CSS
        if (!IsHexDigit(next)) {
            FUZZ_CHECK(static_cast<unsigned char>(next) >= 0x20 && next != '<' && next != '>' &&
                       next != '&');
            out += next;
            ++i;
            continue;
        }
        unsigned long code = 0;
        std::size_t j = i + 1;
        for (; j < identifier.size() && j < i + 7 && IsHexDigit(identifier[j]); ++j)
            code = code * 16 + static_cast<unsigned long>(HexValue(identifier[j]));
        if (j < identifier.size() && identifier[j] == ' ')
            ++j;
        FUZZ_CHECK(code != 0 && code <= 0x10FFFF);
        if (code < 0x80)
            out += static_cast<char>(code);
        else
            AppendUtf8(out, code);
        i = j - 1;
    }
    return out;
}

// The length of the well-formed UTF-8 sequence at the start of text by the byte ranges of the
// Unicode standard's table of well-formed sequences, or 0.
std::size_t WellFormedLength(std::string_view text) {
    const auto in = [&text](std::size_t i, int low, int high) {
        return i < text.size() && static_cast<unsigned char>(text[i]) >= low &&
               static_cast<unsigned char>(text[i]) <= high;
    };
    if (in(0, 0x00, 0x7F))
        return 1;
    if (in(0, 0xC2, 0xDF))
        return in(1, 0x80, 0xBF) ? 2 : 0;
    const int low1 = in(0, 0xE0, 0xE0) ? 0xA0 : 0x80;
    const int high1 = in(0, 0xED, 0xED) ? 0x9F : 0xBF;
    if (in(0, 0xE0, 0xEF))
        return in(1, low1, high1) && in(2, 0x80, 0xBF) ? 3 : 0;
    const int low4 = in(0, 0xF0, 0xF0) ? 0x90 : 0x80;
    const int high4 = in(0, 0xF4, 0xF4) ? 0x8F : 0xBF;
    if (in(0, 0xF0, 0xF4))
        return in(1, low4, high4) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    return 0;
}

// What a selector for this ID carries: control characters, bytes that are not UTF-8, U+FFFE and
// U+FFFF become U+FFFD, as on the gallery page.
std::string Carried(std::string_view id) {
    std::string out;
    for (std::size_t i = 0; i < id.size();) {
        const std::size_t length = WellFormedLength(id.substr(i));
        const std::string_view sequence = id.substr(i, length);
        const bool control =
            length == 1 && (static_cast<unsigned char>(sequence[0]) < 0x20 || sequence[0] == 0x7F);
        if (length == 0 || control || sequence == "\xEF\xBF\xBE" || sequence == "\xEF\xBF\xBF")
            out += "\xEF\xBF\xBD";
        else
            out += sequence;
        i += length == 0 ? 1 : length;
    }
    return out;
}

// An identifier may not start with a digit, "-" and a digit, or be a lone "-".
bool StartsAsIdentifier(std::string_view identifier) {
    if (identifier.empty())
        return false;
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    if (isDigit(identifier[0]))
        return false;
    if (identifier[0] == '-')
        return identifier.size() > 1 && !isDigit(identifier[1]);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view path(reinterpret_cast<const char*>(data), size);
    const std::string id = DeriveClassId(path);
    FUZZ_CHECK(!id.empty());
    FUZZ_CHECK(HasAllowedFirstCharacter(id));
    FUZZ_CHECK(id.find_first_of("/. ") == std::string::npos);

    const std::string identifier = CssIdentifier(id);
    FUZZ_CHECK(StartsAsIdentifier(identifier));

    FUZZ_CHECK(Unescape(identifier) == Carried(id));

    // Any byte string, not only derived IDs, must serialise the same way.
    const std::string raw = CssIdentifier(path);
    if (!path.empty()) {
        FUZZ_CHECK(Unescape(raw) == Carried(path));
        FUZZ_CHECK(StartsAsIdentifier(raw));
    }
    return 0;
}
