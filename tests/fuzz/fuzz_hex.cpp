// HEX decoding of any text against a plain reading of its rules; encoding then decoding any bytes
// gives them back.
#include "fuzz_check.h"

#include "codecs/textcodecs.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace embedora;

namespace {

int UpperDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Odd length: nothing. Otherwise pairs up to the first one that is not two upper-case digits.
std::string ReferenceDecode(std::string_view text) {
    std::string out;
    if (text.size() % 2 != 0)
        return out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = UpperDigit(text[i]);
        const int low = UpperDigit(text[i + 1]);
        if (high < 0 || low < 0)
            break;
        out += static_cast<char>(16 * high + low);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const std::string decoded = DecodeHex(input);
    FUZZ_CHECK(decoded.size() <= input.size() / 2);
    FUZZ_CHECK(decoded == ReferenceDecode(input));

    const std::string encoded = EncodeHex(input);
    FUZZ_CHECK(encoded.size() == 2 * input.size());
    for (const char c : encoded)
        FUZZ_CHECK(UpperDigit(c) >= 0);
    FUZZ_CHECK(DecodeHex(encoded) == input);
    // A valid prefix survives whatever follows it.
    FUZZ_CHECK(DecodeHex(encoded + "zz") == input);
    FUZZ_CHECK(DecodeHex(encoded + "z").empty());
    return 0;
}
