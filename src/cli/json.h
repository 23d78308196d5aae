#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace embedora::cli {

// Where something starts in a text: both from 1, the column counted in characters (a UTF-8
// sequence is one).
struct TextPosition {
    std::size_t line = 1;
    std::size_t column = 1;
};

// A JSON value as read, each with the place it starts, for messages that point at it.
struct JsonValue {
    enum class Kind { Null, Boolean, Number, String, Array, Object };
    Kind kind = Kind::Null;
    TextPosition at;
    bool boolean = false;
    std::string text; // a string's value (UTF-8), a number as written
    std::vector<JsonValue> items;
    struct Member;
    std::vector<Member> members; // in the order written
};

struct JsonValue::Member {
    std::string key;
    TextPosition at; // of the key
    JsonValue value;
};

// What makes a text no JSON: the first fault and where it is.
class JsonSyntaxError : public std::runtime_error {
public:
    JsonSyntaxError(const std::string& message, TextPosition at)
        : std::runtime_error(message), m_at(at) {}
    [[nodiscard]] TextPosition at() const { return m_at; }

private:
    TextPosition m_at;
};

// The JSON text (RFC 8259; a UTF-8 byte-order mark before it is skipped) as a value. Throws
// JsonSyntaxError at the first fault: bad syntax, bytes that are not UTF-8, a control character
// or "\u0000" in a string, a lone surrogate, nesting deeper than 100.
[[nodiscard]] JsonValue ParseJson(std::string_view text);

// "a string", "a list", "true or false"...: what the value is, for messages.
[[nodiscard]] std::string_view JsonKindName(JsonValue::Kind kind);

} // namespace embedora::cli
