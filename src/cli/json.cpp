/*
 * A recursive-descent parser that turns JSON text into a tree of JsonValue. One cursor, m_at,
 * moves through the text; each parse method starts on the first character of its construct and
 * leaves the cursor just past the last one, and the callers skip the space between. There is no
 * recovery: the first problem throws JsonSyntaxError with the position of the cursor. Numbers are
 * checked but kept as text, and strings are decoded and must be valid UTF-8.
 */
#include "cli/json.h"

#include <cstdint>

namespace embedora::cli {

namespace {

// Deeper nesting is no configuration, and would cost a stack frame per level.
constexpr int kDeepest = 100;

// Holds a view, so the text must outlive the parser. The cursor is not reset, so one parser reads
// one document.
class JsonParser {
public:
    explicit JsonParser(std::string_view text) : m_text(text) {
        // An editor's byte-order mark: no column of the first line.
        if (m_text.starts_with("\xEF\xBB\xBF"))
            m_start = m_at = m_countedTo = 3;
    }

    // Empty text, or space alone, fails inside parseValue; anything but space after the first
    // value fails here.
    JsonValue document() {
        skipSpace();
        JsonValue value = parseValue(0);
        skipSpace();
        if (m_at < m_text.size())
            fail("more text after the JSON value");
        return value;
    }

private:
    // Reports the place of the cursor, so a caller that wants to blame an earlier character moves
    // m_at back first, as parseString does for escapes.
    [[noreturn]] void fail(const std::string& message) const {
        throw JsonSyntaxError(message, position());
    }

    // Counted when asked, which is once per value and per error.
    TextPosition position() const { return positionOf(m_at); }

    // Counting resumes where the last call stopped, so asking for ascending offsets costs one pass
    // over the text in total rather than one pass per value.
    TextPosition positionOf(std::size_t offset) const {
        // Continued from the last position asked for when it lies before this one.
        if (offset < m_countedTo) {
            m_countedTo = m_start;
            m_counted = {};
        }
        for (; m_countedTo < offset; ++m_countedTo) {
            const auto byte = static_cast<unsigned char>(m_text[m_countedTo]);
            if (byte == '\n') {
                ++m_counted.line;
                m_counted.column = 1;
            } else if ((byte & 0xC0) != 0x80) {
                // Bytes of the form 10xxxxxx continue a character and don't count: "é" is two
                // bytes but one column.
                ++m_counted.column;
            }
        }
        return m_counted;
    }

    void skipSpace() {
        while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\t' ||
                                        m_text[m_at] == '\n' || m_text[m_at] == '\r'))
            ++m_at;
    }

    // Moves the cursor on a match only, so callers can try one word after another. At the end of
    // the text substr gives an empty view and nothing matches.
    bool consume(std::string_view word) {
        if (m_text.substr(m_at).starts_with(word)) {
            m_at += word.size();
            return true;
        }
        return false;
    }

    // The caller has skipped the space before the value. depth is the number of lists and objects
    // around it, 0 for the root.
    JsonValue parseValue(int depth) {
        JsonValue value;
        value.at = position();
        if (m_at == m_text.size())
            fail("the text ends where a value should be");
        const char c = m_text[m_at];
        if (c == '{' || c == '[') {
            // The root's bracket is met at depth 0, so 100 levels are read and the 101st is
            // refused before it recurses.
            if (depth == kDeepest)
                fail("lists and objects nested more than " + std::to_string(kDeepest) + " deep");
            if (c == '{')
                parseObject(value, depth + 1);
            else
                parseArray(value, depth + 1);
        } else if (c == '"') {
            value.kind = JsonValue::Kind::String;
            value.text = parseString();
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            value.kind = JsonValue::Kind::Number;
            value.text = parseNumber();
        } else if (consume("true")) {
            // What follows the word is not looked at here: for "truex" the "x" is left to the
            // caller, which finds no comma, closing bracket or end of text and fails.
            value.kind = JsonValue::Kind::Boolean;
            value.boolean = true;
        } else if (consume("false")) {
            value.kind = JsonValue::Kind::Boolean;
        } else if (consume("null")) {
            value.kind = JsonValue::Kind::Null;
        } else {
            fail("expected a value");
        }
        return value;
    }

    // Starts on the "{" and fills value in place. Members keep their order in the text, and
    // repeated keys are all kept: refusing them is left to the user of the tree, as ReadConfig
    // does.
    void parseObject(JsonValue& value, int depth) {
        value.kind = JsonValue::Kind::Object;
        ++m_at;
        skipSpace();
        if (consume("}"))
            return;
        for (;;) {
            if (m_at == m_text.size() || m_text[m_at] != '"')
                fail("expected a key in double quotes");
            JsonValue::Member member;
            // The key's opening quote; the value records its own position in parseValue.
            member.at = position();
            member.key = parseString();
            skipSpace();
            if (!consume(":"))
                fail("expected \":\" after the key");
            skipSpace();
            member.value = parseValue(depth);
            value.members.push_back(std::move(member));
            skipSpace();
            if (consume("}"))
                return;
            if (!consume(","))
                fail("expected \",\" or \"}\"");
            skipSpace();
            // The check at the top of the loop would refuse this too, but would ask for a key
            // instead of naming the comma.
            if (m_at < m_text.size() && m_text[m_at] == '}')
                fail("a comma before \"}\": JSON allows none");
        }
    }

    // Works as parseObject does, with parseValue called straight away for each item.
    void parseArray(JsonValue& value, int depth) {
        value.kind = JsonValue::Kind::Array;
        ++m_at;
        skipSpace();
        if (consume("]"))
            return;
        for (;;) {
            value.items.push_back(parseValue(depth));
            skipSpace();
            if (consume("]"))
                return;
            if (!consume(","))
                fail("expected \",\" or \"]\"");
            skipSpace();
            // Without this, parseValue would fail on the "]" with the vaguer "expected a value".
            if (m_at < m_text.size() && m_text[m_at] == ']')
                fail("a comma before \"]\": JSON allows none");
        }
    }

    // Returns the number as written, so a huge one such as 1e999 can't overflow here.
    std::string parseNumber() {
        const std::size_t start = m_at;
        // Skips a run of digits and tells whether there was at least one.
        auto digits = [&] {
            const std::size_t first = m_at;
            while (m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9')
                ++m_at;
            return m_at > first;
        };
        consume("-");
        // A leading zero stands alone: "012" is read as "0", and the caller then fails on the "12"
        // left over. The branch is empty because consume has already moved the cursor.
        if (consume("0")) {
        } else if (!digits()) {
            fail("expected a digit");
        }
        if (consume(".") && !digits())
            fail("expected a digit");
        if (m_at < m_text.size() && (m_text[m_at] == 'e' || m_text[m_at] == 'E')) {
            ++m_at;
            // One sign at most: in "1e+-5" the "+" is taken and digits() then fails on the "-".
            if (!consume("+"))
                consume("-");
            if (!digits())
                fail("expected a digit");
        }
        return std::string(m_text.substr(start, m_at - start));
    }

    unsigned hex4() {
        unsigned value = 0;
        for (int i = 0; i < 4; ++i, ++m_at) {
            if (m_at == m_text.size())
                fail("the text ends inside a string");
            const char c = m_text[m_at];
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0)
                fail("expected four hex digits after \\u");
            value = value * 16 + unsigned(digit);
        }
        return value;
    }

    // U+00E9 is below 0x800 and becomes 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29). Surrogates are not
    // checked here; parseString has joined or refused them.
    static void appendUtf8(std::uint32_t point, std::string& out) {
        if (point < 0x80) {
            out += char(point);
        } else if (point < 0x800) {
            out += char(0xC0 | (point >> 6));
            out += char(0x80 | (point & 0x3F));
        } else if (point < 0x10000) {
            out += char(0xE0 | (point >> 12));
            out += char(0x80 | ((point >> 6) & 0x3F));
            out += char(0x80 | (point & 0x3F));
        } else {
            out += char(0xF0 | (point >> 18));
            out += char(0x80 | ((point >> 12) & 0x3F));
            out += char(0x80 | ((point >> 6) & 0x3F));
            out += char(0x80 | (point & 0x3F));
        }
    }

    // The bytes of one well-formed UTF-8 character at m_at (shortest form, no surrogates, at
    // most U+10FFFF), or 0.
    std::size_t utf8Length() const {
        // The cursor must be before the end, as byte(0) reads without a check.
        const std::string_view rest = m_text.substr(m_at);
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(rest[i]); };
        const unsigned lead = byte(0);
        std::size_t length = 0;
        std::uint32_t least = 0;
        // 0xC0 and 0xC1 are left out because they could only start a longer form of an ASCII
        // character.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            least = 0x10000;
        } else {
            return 0;
        }
        if (rest.size() < length)
            return 0;
        // Keeps the payload bits of the lead byte: the mask is 0x1F for two bytes, 0x0F for three
        // and 0x07 for four.
        std::uint32_t point = lead & (0x3F >> (length - 1));
        for (std::size_t i = 1; i < length; ++i) {
            if ((byte(i) & 0xC0) != 0x80)
                return 0;
            point = (point << 6) | (byte(i) & 0x3F);
        }
        // E0 80 80 gives 0, below the least of 0x800, so it is an overlong form; ED A0 80 gives
        // the surrogate 0xD800; F4 90 80 80 gives 0x110000, past the last character.
        if (point < least || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
            return 0;
        return length;
    }

    // Starts on the opening quote and ends past the closing one. The result is valid UTF-8 without
    // null bytes, since raw and escaped ones are both refused.
    std::string parseString() {
        ++m_at; // the opening quote
        std::string out;
        for (;;) {
            if (m_at == m_text.size())
                fail("the text ends inside a string");
            const auto c = static_cast<unsigned char>(m_text[m_at]);
            if (c == '"') {
                ++m_at;
                return out;
            }
            if (c < 0x20)
                fail("a control character in a string (write it as \\n, \\t or \\u00XX)");
            if (c >= 0x80) {
                const std::size_t length = utf8Length();
                if (length == 0)
                    fail("bytes that are not UTF-8");
                out += m_text.substr(m_at, length);
                m_at += length;
                continue;
            }
            if (c != '\\') {
                out += char(c);
                ++m_at;
                continue;
            }
            // Kept so that a bad escape is reported at its backslash, not somewhere behind it.
            const std::size_t escape = m_at;
            ++m_at;
            if (m_at == m_text.size())
                fail("the text ends inside a string");
            const char kind = m_text[m_at++];
            switch (kind) {
            case '"':
            case '\\':
            case '/':
                out += kind;
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'u': {
                std::uint32_t point = hex4();
                // The order of the tests matters: consume moves the cursor, so it may run only
                // after a high surrogate. When no second escape follows, the branch below refuses
                // the lone half.
                if (point >= 0xD800 && point <= 0xDBFF && consume("\\u")) {
                    const std::uint32_t low = hex4();
                    if (low < 0xDC00 || low > 0xDFFF) {
                        m_at = escape;
                        fail("a \\u escape of half a character (a lone surrogate)");
                    }
                    // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) +
                    // 0x200 = 0x1F600.
                    point = 0x10000 + ((point - 0xD800) << 10) + (low - 0xDC00);
                } else if (point >= 0xD800 && point <= 0xDFFF) {
                    m_at = escape;
                    fail("a \\u escape of half a character (a lone surrogate)");
                }
                if (point == 0) {
                    m_at = escape;
                    fail("\\u0000 in a string: no name can hold it");
                }
                appendUtf8(point, out);
                break;
            }
            default:
                m_at = escape;
                fail("an unknown escape in a string");
            }
        }
    }

    std::string_view m_text;
    // Where counting of positions begins: 0, or 3 past a byte-order mark.
    std::size_t m_start = 0;
    std::size_t m_at = 0;
    // These two change together: m_counted is the position of offset m_countedTo. They are mutable
    // because position() is const and only caches.
    mutable std::size_t m_countedTo = 0;
    mutable TextPosition m_counted;
};

} // namespace

JsonValue ParseJson(std::string_view text) {
    return JsonParser(text).document();
}

// The words are chosen to follow "not" in a message, as in "must be a string, not a list".
std::string_view JsonKindName(JsonValue::Kind kind) {
    switch (kind) {
    case JsonValue::Kind::Null:
        return "null";
    case JsonValue::Kind::Boolean:
        return "true or false";
    case JsonValue::Kind::Number:
        return "a number";
    case JsonValue::Kind::String:
        return "a string";
    case JsonValue::Kind::Array:
        return "a list";
    case JsonValue::Kind::Object:
        return "an object";
    }
    // Reached only for a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new kind is not handled.
    return "a value";
}

} // namespace embedora::cli
