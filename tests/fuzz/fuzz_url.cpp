// URL decoding of any text against a plain reading of its rules; encoding then decoding any bytes
// gives them back.
#include "fuzz_check.h"

#include "codecs/textcodecs.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace embedora;

namespace {

// The bytes EncodeUrl must pass through as they are. "%" is not among them: left bare, it would be
// read as the start of an escape when decoded again.
bool IsUnreserved(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           std::string_view("!$&'()*-.=@_").find(static_cast<char>(c)) != std::string_view::npos;
}

// A character that is no hex digit counts as 0 instead of spoiling the escape, so "%G1" decodes to
// 16 * 0 + 1, the byte 1.
int LooseDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return 0;
}

// A "%" with two characters after it is one byte; one among the last two stays, with its tail.
std::string ReferenceDecode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
        } else if (i + 2 < text.size()) {
            out += static_cast<char>(16 * LooseDigit(text[i + 1]) + LooseDigit(text[i + 2]));
            i += 2;
        } else {
            // The whole tail goes out at once, so the loop must end here: for "a%4" the "%" is at
            // 1, 1 + 2 < 3 fails, and "%4" is copied.
            out += text.substr(i);
            break;
        }
    }
    return out;
}

bool IsUpperHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const std::string decoded = DecodeUrl(input);
    // Decoding turns three characters into one or copies them, so it can't grow the text.
    FUZZ_CHECK(decoded.size() <= input.size());
    FUZZ_CHECK(decoded == ReferenceDecode(input));

    const std::string encoded = EncodeUrl(input);
    FUZZ_CHECK(encoded.size() <= 3 * input.size());
    std::size_t escapes = 0;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        const auto c = static_cast<unsigned char>(encoded[i]);
        if (c == '%') {
            FUZZ_CHECK(i + 2 < encoded.size());
            FUZZ_CHECK(IsUpperHexDigit(encoded[i + 1]) && IsUpperHexDigit(encoded[i + 2]));
            ++escapes;
            i += 2;
        } else {
            FUZZ_CHECK(IsUnreserved(c));
        }
    }
    std::size_t reserved = 0;
    for (const char c : input)
        reserved += !IsUnreserved(static_cast<unsigned char>(c));
    FUZZ_CHECK(escapes == reserved);
    // An escape takes three characters for one byte, two more than a plain copy: "a b" with one
    // reserved byte gives 3 + 2 = 5, "a%20b".
    FUZZ_CHECK(encoded.size() == input.size() + 2 * reserved);
    FUZZ_CHECK(DecodeUrl(encoded) == input);
    return 0;
}
