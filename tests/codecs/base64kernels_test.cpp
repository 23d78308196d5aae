// The vector paths of the Base64 codec against the portable one, on every path this CPU has.

#include "codecs/error.h"
#include "codecs/internal/base64kernels.h"
#include "codecs/textcodecs.h"
#include "tempfiles.h"

#include <doctest/doctest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace embedora;
using embedora::test::RandomBytes;

namespace {

// Every path up to the best one this CPU runs, the portable one first.
std::vector<base64::Path> Paths() {
    // The comparison relies on the Path values being ordered from the portable path up to the most
    // demanding one, so everything up to BestPath() can run on this CPU.
    std::vector<base64::Path> paths;
    for (auto p : {base64::Path::Scalar, base64::Path::Avx2, base64::Path::Avx512Vbmi}) {
        if (p <= base64::BestPath())
            paths.push_back(p);
    }
    return paths;
}

// Sets the path for one scope and lifts the limit afterwards, also when a check throws.
class PathScope {
public:
    // The limit is global to the codec and not tied to this object, so two scopes must not
    // overlap: the first to end would lift the limit for the other.
    explicit PathScope(base64::Path path) { base64::LimitPath(path); }
    // The highest path as limit means no limit, since the CPU's best path is then used again.
    ~PathScope() { base64::LimitPath(base64::Path::Avx512Vbmi); }
    PathScope(const PathScope&) = delete;
    PathScope& operator=(const PathScope&) = delete;
};

std::string ScalarEncode(const std::string& bytes) {
    // Each started group of three bytes takes four characters: 0 bytes give 0, 1 to 3 give 4, and
    // 4 give 8. The buffer needs its full size first because the encoder writes through a bare
    // pointer.
    std::string out((bytes.size() + 2) / 3 * 4, '\0');
    base64::EncodeScalar(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                         out.data());
    return out;
}

// The bytes of one decoding run together with the state it would hand to the next piece.
struct Decoded {
    std::string bytes;
    base64::DecodeState state;
};

// Takes the state by value, so two runs from the same start don't disturb each other; the decoder
// then updates the copy in the result.
Decoded RunDecode(const std::string& text, base64::DecodeState state, bool scalar) {
    // The buffer is made for the largest possible output and cut to the returned count afterwards,
    // as skipped characters and pads yield no bytes.
    Decoded result{std::string(base64::DecodeBound(text.size()), '\0'), state};
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n =
        scalar ? base64::DecodeScalar(p, text.size(), result.bytes.data(), result.state)
               : base64::Decode(p, text.size(), result.bytes.data(), result.state);
    result.bytes.resize(n);
    return result;
}

void CheckSameDecode(const std::string& text, base64::DecodeState start = {}) {
    const Decoded scalar = RunDecode(text, start, true);
    const Decoded active = RunDecode(text, start, false);
    CHECK(active.bytes == scalar.bytes);
    // The state is compared as well as the bytes. A path that left wrong pending bits would give
    // the right output here and go wrong only with the next piece.
    CHECK(active.state.bits == scalar.state.bits);
    CHECK(active.state.pending == scalar.state.pending);
    CHECK(active.state.padSeen == scalar.state.padSeen);
}

// Base64 of random bytes with skipped characters mixed in: line breaks every `width`
// characters, and every `junkEvery`-th position one of the bytes the decoder skips.
std::string Noisy(const std::string& base64, std::size_t width, std::size_t junkEvery,
                  unsigned seed) {
    // The explicit length of 17 is needed because the text contains a zero byte, at which a plain
    // C string would end.
    static const std::string junk = std::string(" \t\r\n-_.,:;!?*\x00\x7f\x80\xff", 17) + "%~";
    // The sequence of mt19937 is laid down by the C++ standard, so a seed gives the same text on
    // every run and a failure can be repeated.
    std::mt19937 rng(seed);
    std::string text;
    for (std::size_t i = 0; i < base64.size(); ++i) {
        // A width of 0 turns line breaks off, and no break is put before the first character.
        if (width != 0 && i != 0 && i % width == 0)
            text += "\r\n";
        // The position is drawn at random with a chance of one in junkEvery; 1 puts junk before
        // every character and 0 turns it off.
        if (junkEvery != 0 && rng() % junkEvery == 0)
            text += junk[rng() % junk.size()];
        text += base64[i];
    }
    return text;
}

} // namespace

TEST_CASE("The CPU's paths encode like the portable one for every length up to 1000") {
    const std::string bytes = RandomBytes(1000, 5);
    for (const auto path : Paths()) {
        CAPTURE(base64::PathName(path));
        const PathScope scope(path);
        // Without this a limit that had no effect would go unnoticed, and the checks below would
        // compare some other path.
        REQUIRE(base64::ActivePath() == path);
        for (std::size_t n = 0; n <= bytes.size(); ++n) {
            CAPTURE(n);
            const std::string piece = bytes.substr(0, n);
            const std::string scalar = ScalarEncode(piece);
            CHECK(EncodeBase64(piece) == scalar);
            // And from an odd start, so no load is ever aligned by chance.
            const std::string shifted = bytes.substr(1000 - n);
            CHECK(EncodeBase64(shifted) == ScalarEncode(shifted));
        }
    }
}

TEST_CASE("The portable encoder matches the rules written out") {
    // Six-byte words in the portable path: check them against the plain three-byte groups.
    static const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::string bytes = RandomBytes(300, 9);
    // Builds the expected text one group at a time straight from the bit layout, so the portable
    // encoder is not checked against itself.
    for (std::size_t n = 0; n <= bytes.size(); ++n) {
        std::string expected;
        std::size_t i = 0;
        for (; i + 3 <= n; i += 3) {
            // Without the cast a byte above 127 could be negative where char is signed, and the
            // shifts would give a wild index.
            const unsigned b0 = static_cast<unsigned char>(bytes[i]);
            const unsigned b1 = static_cast<unsigned char>(bytes[i + 1]);
            const unsigned b2 = static_cast<unsigned char>(bytes[i + 2]);
            // For "ABC" the four indexes are 16, 16 + 4 = 20, 8 + 1 = 9 and 3, which spell "QUJD".
            expected += alphabet[b0 >> 2];
            expected += alphabet[((b0 & 3) << 4) | (b1 >> 4)];
            expected += alphabet[((b1 & 15) << 2) | (b2 >> 6)];
            expected += alphabet[b2 & 63];
        }
        // One byte is left over: its last two bits are filled up with four zero bits, and two pads
        // complete the group.
        if (n - i == 1) {
            const unsigned b0 = static_cast<unsigned char>(bytes[i]);
            expected += {alphabet[b0 >> 2], alphabet[(b0 & 3) << 4], '=', '='};
        } else if (n - i == 2) {
            const unsigned b0 = static_cast<unsigned char>(bytes[i]);
            const unsigned b1 = static_cast<unsigned char>(bytes[i + 1]);
            // Two bytes are left over: "AB" gives the indexes 16, 20 and 8, so "QUI=".
            expected += {alphabet[b0 >> 2], alphabet[((b0 & 3) << 4) | (b1 >> 4)],
                         alphabet[(b1 & 15) << 2], '='};
        }
        CAPTURE(n);
        CHECK(ScalarEncode(bytes.substr(0, n)) == expected);
    }
}

TEST_CASE("The CPU's paths decode like the portable one") {
    const std::string bytes = RandomBytes(800, 13);
    const std::string base64 = EncodeBase64(bytes);
    for (const auto path : Paths()) {
        CAPTURE(base64::PathName(path));
        const PathScope scope(path);

        SUBCASE("clean text of every length, with and without its pad") {
            for (std::size_t n = 0; n <= 1000 && n <= base64.size(); ++n) {
                CAPTURE(n);
                // The first text is cut at n characters, often inside a group, which leaves
                // characters pending. The next one is a complete encoding with whatever pad it
                // needs.
                CheckSameDecode(base64.substr(0, n));
                CheckSameDecode(EncodeBase64(bytes.substr(0, n)));
            }
        }
        SUBCASE("line breaks and junk at many densities") {
            for (const std::size_t width : {0u, 1u, 3u, 51u, 64u, 76u}) {
                for (const std::size_t junkEvery : {0u, 1u, 2u, 7u, 100u}) {
                    CAPTURE(width);
                    CAPTURE(junkEvery);
                    const std::string text =
                        Noisy(base64, width, junkEvery, static_cast<unsigned>(width + junkEvery));
                    // The step grows with n: every length is tried up to 16, and near 160 about
                    // every eleventh. That keeps the many combinations quick.
                    for (std::size_t n = 0; n <= text.size(); n += 1 + n / 16) {
                        CAPTURE(n);
                        CheckSameDecode(text.substr(0, n));
                    }
                }
            }
        }
        SUBCASE("a pad anywhere stops the vector loop where the rules stop") {
            const std::string text = Noisy(base64, 51, 9, 3).substr(0, 300);
            const std::string after = base64.substr(0, 100);
            for (std::size_t at = 0; at <= text.size(); ++at) {
                CAPTURE(at);
                // A pad is put at every position, and 100 good characters always follow the text,
                // so a path that reads on past the pad gives extra bytes.
                CheckSameDecode(text.substr(0, at) + '=' + text.substr(at) + after);
            }
        }
        SUBCASE("pending characters carried in from an earlier piece") {
            const std::string text = Noisy(base64, 51, 5, 8);
            for (int pending = 0; pending <= 3; ++pending) {
                CAPTURE(pending);
                // Each pending character holds six bits, so the mask keeps 6 * pending of them:
                // for 2 it is 0xFFF and the bits are 0xDEF, for 0 nothing is left.
                const base64::DecodeState start{0xABCDEFu & ((1u << (6 * pending)) - 1), pending,
                                                false};
                // 63, 64 and 65 lie around the 64 bytes of an AVX-512 register.
                for (std::size_t n : {0u, 1u, 63u, 64u, 65u, 200u, 600u}) {
                    CAPTURE(n);
                    CheckSameDecode(text.substr(0, n), start);
                }
            }
        }
        SUBCASE("every byte value is skipped or taken as the portable table says") {
            std::string all;
            for (int round = 0; round < 4; ++round) {
                for (int c = 0; c < 256; ++c) {
                    // 37 is odd, so c * 37 runs through all 256 byte values in a mixed order,
                    // which each round shifts by 11. Leaving out one c drops a different value in
                    // each round, so every value still occurs.
                    if (c != '=')
                        all += static_cast<char>((c * 37 + round * 11) & 0xFF);
                }
            }
            // A pad among the bytes would end the decoding there and leave the rest unchecked.
            all.erase(std::remove(all.begin(), all.end(), '='), all.end());
            CheckSameDecode(all);
            CheckSameDecode(all + "==");
        }
    }
}

TEST_CASE("A decoder fed in pieces gives the whole text's bytes on every path") {
    // 240 bytes make 80 full groups without a pad. The letters after the added "=" are in the
    // alphabet, so they would show up in the output if the pad were forgotten between pieces.
    const std::string text = Noisy(EncodeBase64(RandomBytes(240, 21)), 51, 6, 4) + "=junk";
    for (const auto path : Paths()) {
        CAPTURE(base64::PathName(path));
        const PathScope scope(path);
        const std::string whole = DecodeBase64(text);
        // The first and the last cut leave one of the two pieces empty.
        for (std::size_t cut = 0; cut <= text.size(); ++cut) {
            CAPTURE(cut);
            Base64Decoder decoder;
            std::string out;
            // The second piece is fed only if the first call returned true; finish() runs in
            // either case.
            if (decoder.feed(std::string_view(text).substr(0, cut), out))
                decoder.feed(std::string_view(text).substr(cut), out);
            decoder.finish(out);
            CHECK(out == whole);
        }
    }
}

TEST_CASE("The portable path can be forced and the limit lifted") {
    // Set by hand rather than through PathScope, so the limit stays until it is lifted below; the
    // checks between don't end the test when they fail.
    base64::LimitPath(base64::Path::Scalar);
    CHECK(base64::ActivePath() == base64::Path::Scalar);
    CHECK(EncodeBase64("ABC") == "QUJD");
    CHECK(DecodeBase64("QUJD\r\nRA==") == "ABCD");
    // Two characters without their pad yield no byte at all, and that is an error rather than an
    // empty result.
    CHECK_THROWS_WITH_AS((void)DecodeBase64("QQ"), "Invalid stream operation", Error);
    base64::LimitPath(base64::Path::Avx512Vbmi);
    CHECK(base64::ActivePath() == base64::BestPath());
    CHECK(std::string(base64::PathName(base64::Path::Scalar)) == "portable");
}
