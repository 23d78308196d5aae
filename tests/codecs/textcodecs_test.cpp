/*
 * Checks the Base64, URL and hex codecs against tables of input and expected output, against round
 * trips over lengths 0 to 400 and, for Base64 decoding, against a second, slower decoder.
 * ReferenceDecode reports by a flag what DecodeBase64 reports by throwing Error, so the noisy-text
 * test can compare failures as well as bytes. The split test then holds the incremental
 * Base64Decoder to the result of the one-shot function.
 */
#include "codecs/error.h"
#include "codecs/textcodecs.h"
#include "tempfiles.h"

#include <doctest/doctest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

using namespace embedora;
using embedora::test::RandomBytes;
using namespace std::string_literals;

namespace {

// Both fields are std::string so that literals with the s suffix can carry NUL bytes, at which a
// plain literal would be cut off.
struct Case {
    std::string input;
    std::string expected;
};

// The decoding rules written out one character at a time, to hold the table-driven decoder to.
std::string ReferenceDecode(const std::string& text, bool& failed) {
    static const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // The place of a character in the alphabet is its value, 0 to 63. Characters outside the
    // alphabet add nothing here, so a group of four may span them.
    std::vector<unsigned char> values;
    bool pad = false;
    for (char c : text) {
        // The first pad ends the text: what follows it is not looked at, even if it would decode.
        if (c == '=') {
            pad = true;
            break;
        }
        const auto v = alphabet.find(c);
        if (v != std::string::npos)
            values.push_back(static_cast<unsigned char>(v));
    }
    std::string out;
    std::size_t i = 0;
    for (; i + 4 <= values.size(); i += 4) {
        // Four 6-bit values make three bytes. QUJD gives 16, 20, 9 and 3, and from them 65, 66 and
        // 67, which is ABC.
        const unsigned p = values[i], q = values[i + 1], r = values[i + 2], s = values[i + 3];
        out.push_back(static_cast<char>((p << 2) | (q >> 4)));
        out.push_back(static_cast<char>(((q & 15) << 4) | (r >> 2)));
        out.push_back(static_cast<char>(((r & 3) << 6) | s));
    }
    // Between 0 and 3 values are left over. They count only if a pad was seen: two give one byte
    // and three give two, while a lone value has just 6 bits and gives none.
    const std::size_t rest = values.size() - i;
    if (pad && rest >= 2) {
        const unsigned p = values[i], q = values[i + 1];
        out.push_back(static_cast<char>((p << 2) | (q >> 4)));
        if (rest == 3)
            out.push_back(static_cast<char>(((q & 15) << 4) | (unsigned(values[i + 2]) >> 2)));
    }
    // Failure means that no byte came out at all, so empty text fails too. Text that is partly
    // usable succeeds with what it gave.
    failed = out.empty();
    return out;
}

} // namespace

TEST_CASE("EncodeBase64 writes padded standard Base64") {
    const Case cases[] = {
        {"", ""},
        {"A", "QQ=="},
        {"AB", "QUI="},
        {"ABC", "QUJD"},
        {"Hello", "SGVsbG8="},
        {"\xFB\xFF\xBF"s, "+/+/"},
        {"\0\0\0\0"s, "AAAAAA=="},
    };
    for (const auto& c : cases) {
        CAPTURE(c.input);
        CHECK(EncodeBase64(c.input) == c.expected);
    }
}

TEST_CASE("DecodeBase64 is lenient") {
    // In QR== the values are 16 and 17. They give 65, the letter A, and the low four bits of 17
    // are dropped, so QR== decodes to the same byte as QQ==.
    const Case cases[] = {
        {"QUJD", "ABC"},
        {"QUI=", "AB"},
        {"QUJD\r\nRA==", "ABCD"},
        {"QUJD RA", "ABC"},   // unpadded remainder ignored
        {"QUJD=QUJD", "ABC"}, // stops at the first pad
        {"QUJDQ=", "ABC"},    // a single remaining character is ignored
        {"QR==", "A"},        // leftover bits dropped
        {"QUJ=", "AB"},
        {"Q-U_J\tD", "ABC"}, // URL-safe letters and blanks are not seen
        {"\xC3\xA9QUJD\x00!"s, "ABC"},
        {"Q\nU\nI\n=", "AB"},
    };
    for (const auto& c : cases) {
        CAPTURE(c.input);
        CHECK(DecodeBase64(c.input) == c.expected);
    }
}

TEST_CASE("DecodeBase64 fails with \"Invalid stream operation\" when nothing decodes") {
    // QQ and QUJ hold enough bits for a byte but lack the pad that would release them, and =QUJD
    // stops before its first letter.
    for (const char* text :
         {"", "QQ", "QUJ", "=QUJD", "Q=", "Q===", " \r\n-_.,;", "====", "-_-_-_-_"}) {
        CAPTURE(text);
        CHECK_THROWS_WITH_AS((void)DecodeBase64(text), "Invalid stream operation", Error);
    }
}

TEST_CASE("Base64 round trips every length and byte value") {
    for (std::size_t n = 0; n <= 400; ++n) {
        const std::string bytes = RandomBytes(n, static_cast<unsigned>(n));
        const std::string text = EncodeBase64(bytes);
        CAPTURE(n);
        // Every started group of three bytes takes four characters: for n = 4, integer division
        // gives (4 + 2) / 3 * 4 = 8.
        REQUIRE(text.size() == (n + 2) / 3 * 4);
        // Length 0 is the one that does not round trip, because its encoding is the empty text and
        // decoding that throws.
        if (n == 0)
            CHECK_THROWS_AS((void)DecodeBase64(text), Error);
        else
            CHECK(DecodeBase64(text) == bytes);
    }
}

TEST_CASE("DecodeBase64 agrees with the plain rules on noisy text") {
    // Alphabet characters mixed with line breaks, blanks, stray bytes and now and then a pad, so
    // that groups of four straddle every kind of skipped character.
    std::mt19937 rng(7);
    const std::string pool = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
                             "\r\n \t-_.\x80\xff";
    for (int round = 0; round < 2000; ++round) {
        // The length runs from 0 to 119, so an empty text can come up as well.
        std::string text(rng() % 120, '\0');
        for (char& c : text)
            c = pool[rng() % pool.size()];
        // An empty text has no character to replace, and the modulo by its size would divide by
        // zero.
        if (rng() % 3 == 0 && !text.empty())
            text[rng() % text.size()] = '=';
        bool failed = false;
        const std::string expected = ReferenceDecode(text, failed);
        CAPTURE(text);
        if (failed)
            CHECK_THROWS_WITH_AS((void)DecodeBase64(text), "Invalid stream operation", Error);
        else
            CHECK(DecodeBase64(text) == expected);
    }
}

TEST_CASE("Base64Decoder gives the same bytes however the text is split") {
    // The pads stand before the final QUJD, so those letters must stay unread in every split, even
    // when a cut falls between the pads and them.
    const std::string text = "SGVs\r\nbG8s IHdv\ncmxk-IQ==QUJD";
    const std::string expected = DecodeBase64(text);
    REQUIRE(expected == "Hello, world!");
    for (std::size_t a = 0; a <= text.size(); ++a) {
        // The two cuts make three pieces, some of them empty. A group left unfinished by one feed,
        // or a pad seen in it, therefore has to carry over to the next.
        for (std::size_t b = a; b <= text.size(); ++b) {
            Base64Decoder decoder;
            std::string out;
            decoder.feed(std::string_view(text).substr(0, a), out);
            decoder.feed(std::string_view(text).substr(a, b - a), out);
            decoder.feed(std::string_view(text).substr(b), out);
            decoder.finish(out);
            CAPTURE(a);
            CAPTURE(b);
            CHECK(out == expected);
        }
    }
}

TEST_CASE("EncodeUrl") {
    const Case cases[] = {
        {"", ""},
        {"a b", "a%20b"},
        {"a+b", "a%2Bb"},
        {"x=1&y=2", "x=1&y=2"},
        {"\xC3\xA9", "%C3%A9"},
        {"~", "%7E"},
        {"\r\n", "%0D%0A"},
        {"a\r\nb", "a%0D%0Ab"},
        {"\0/"s, "%00%2F"},
        {"!$&'()*-.=@_", "!$&'()*-.=@_"},
    };
    for (const auto& c : cases) {
        CAPTURE(c.input);
        CHECK(EncodeUrl(c.input) == c.expected);
    }
}

TEST_CASE("EncodeUrl copies exactly the 74 unreserved bytes") {
    const std::string unreserved = "!$&'()*-.0123456789=@ABCDEFGHIJKLMNOPQRSTUVWXYZ_"
                                   "abcdefghijklmnopqrstuvwxyz";
    REQUIRE(unreserved.size() == 74);
    for (int b = 0; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        // A kept byte stays one character and any other becomes a percent sign with two hex
        // digits, so the size tells which way it went.
        const bool kept = unreserved.find(static_cast<char>(b)) != std::string::npos;
        CAPTURE(b);
        CHECK(EncodeUrl(byte).size() == (kept ? 1u : 3u));
        CHECK(DecodeUrl(EncodeUrl(byte)) == byte);
    }
}

TEST_CASE("DecodeUrl") {
    // A character that is no hex digit counts as 0, and the escape still uses it up: %G1 gives 0 *
    // 16 + 1 = 1. In %%41 the escape takes the second percent sign and the 4, giving byte 4, and
    // the 1 stays as text. Its expected literal is split because \x04 would otherwise swallow the
    // 1 as another hex digit.
    const Case cases[] = {
        {"a%20b", "a b"},
        {"a+b", "a+b"},
        {"%c3%a9", "\xC3\xA9"},
        {"%C3%A9", "\xC3\xA9"},
        {"%zz", "\0"s},
        {"%G1", "\x01"},
        {"%%41", "\x04"
                 "1"},
        {"%2541", "%41"}, // the byte produced is not read again
        // Too short for an escape: kept as it stands.
        {"100%", "100%"},
        {"a%4", "a%4"},
        {"%", "%"},
        {"", ""},
    };
    for (const auto& c : cases) {
        CAPTURE(c.input);
        CHECK(DecodeUrl(c.input) == c.expected);
    }
}

TEST_CASE("HEX codecs") {
    CHECK(EncodeHex("Hi") == "4869");
    CHECK(EncodeHex("") == "");
    CHECK(EncodeHex("\x00\xAB\xFF"s) == "00ABFF");
    CHECK(EncodeHex("a\r\nb") == "610D0A62");

    // Decoding accepts capital digits only and stops at the first bad pair, keeping the bytes
    // before it, so 48zz69 gives H without the 69. Text of odd length gives nothing, not even the
    // 48 in 486.
    const Case decodes[] = {
        {"4869", "Hi"},  {"486", ""},     {"4A", "J"},         {"4a", ""}, {"abc", ""},
        {"48zz69", "H"}, {"48 069", "H"}, {"00FF", "\0\xFF"s}, {"", ""},
    };
    for (const auto& c : decodes) {
        CAPTURE(c.input);
        CHECK(DecodeHex(c.input) == c.expected);
    }
}

TEST_CASE("URL and HEX round trip every length") {
    for (std::size_t n = 0; n <= 400; ++n) {
        const std::string bytes = RandomBytes(n, static_cast<unsigned>(1000 + n));
        CAPTURE(n);
        CHECK(DecodeUrl(EncodeUrl(bytes)) == bytes);
        CHECK(DecodeHex(EncodeHex(bytes)) == bytes);
        CHECK(EncodeHex(bytes).size() == 2 * n);
    }
}

TEST_CASE("HexDigitValue reads digits of both cases and nothing else") {
    CHECK(HexDigitValue('0') == 0);
    CHECK(HexDigitValue('9') == 9);
    CHECK(HexDigitValue('a') == 10);
    CHECK(HexDigitValue('A') == 10);
    CHECK(HexDigitValue('f') == 15);
    CHECK(HexDigitValue('F') == 15);
    // Most of these are the direct neighbours of the three digit ranges, to catch a bound that is
    // off by one. The last is negative where char is signed.
    for (const char c : {'/', ':', '@', 'G', '`', 'g', ' ', '\0', '\xFF'})
        CHECK(HexDigitValue(c) == -1);
}
