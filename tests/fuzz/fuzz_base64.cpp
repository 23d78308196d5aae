// The lenient Base64 decoder on any text, against a plain reading of its rules, whole and fed in
// pieces; and the encoder, line breaking and decoder round trip on any bytes. Every kernel this
// CPU runs (scalar, AVX2, AVX-512) is held to the same rules.
#include "fuzz_check.h"

#include "codecs/base64file.h"
#include "codecs/error.h"
#include "codecs/internal/base64kernels.h"
#include "codecs/textcodecs.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace embedora;

namespace {

int AlphabetValue(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// One character at a time, no tables: nothing when the text yields no byte.
std::optional<std::string> ReferenceDecode(std::string_view text) {
    std::vector<unsigned> values;
    bool pad = false;
    for (const char c : text) {
        if (c == '=') {
            pad = true;
            break;
        }
        if (const int v = AlphabetValue(c); v >= 0)
            values.push_back(static_cast<unsigned>(v));
    }
    std::string out;
    const std::size_t whole = values.size() / 4 * 4;
    for (std::size_t i = 0; i < whole; i += 4) {
        const unsigned p = values[i], q = values[i + 1], r = values[i + 2], s = values[i + 3];
        out += static_cast<char>((p << 2 | q >> 4) & 0xFF);
        out += static_cast<char>((q << 4 | r >> 2) & 0xFF);
        out += static_cast<char>((r << 6 | s) & 0xFF);
    }
    const std::size_t rest = values.size() - whole;
    if (pad && rest >= 2) {
        const unsigned p = values[whole], q = values[whole + 1];
        out += static_cast<char>((p << 2 | q >> 4) & 0xFF);
        if (rest == 3)
            out += static_cast<char>((q << 4 | values[whole + 2] >> 2) & 0xFF);
    }
    if (out.empty())
        return std::nullopt;
    return out;
}

// The decoder's result, or nothing when it failed with its one message.
std::optional<std::string> Decode(std::string_view text) {
    try {
        return DecodeBase64(text);
    } catch (const Error& e) {
        FUZZ_CHECK(std::string_view(e.what()) == "Invalid stream operation");
        return std::nullopt;
    }
}

// Piece sizes from a small generator seeded by the input, so a failure replays exactly.
std::optional<std::string> DecodeInPieces(std::string_view text, std::uint32_t seed) {
    Base64Decoder decoder;
    std::string out;
    std::uint32_t state = seed | 1;
    while (!text.empty()) {
        state = state * 1664525u + 1013904223u;
        const std::size_t size = (state >> 24) % 2 ? (state >> 16) % 8 : (state >> 16) % 96;
        const std::string_view piece = text.substr(0, size);
        text.remove_prefix(piece.size());
        const bool more = decoder.feed(piece, out);
        FUZZ_CHECK(more == !decoder.padSeen());
    }
    try {
        decoder.finish(out);
    } catch (const Error& e) {
        FUZZ_CHECK(std::string_view(e.what()) == "Invalid stream operation");
        return std::nullopt;
    }
    return out;
}

// Alphabet characters followed by at most two pads.
bool IsBase64Text(std::string_view text) {
    if (text.empty())
        return true;
    const std::size_t lastData = text.find_last_not_of('=');
    if (lastData == std::string_view::npos || text.size() - lastData - 1 > 2)
        return false;
    const std::size_t pads = text.size() - lastData - 1;
    for (const char c : text.substr(0, text.size() - pads))
        if (AlphabetValue(c) < 0)
            return false;
    return true;
}

void CheckDecoder(std::string_view text, std::uint32_t seed) {
    const std::optional<std::string> expected = ReferenceDecode(text);
    const std::optional<std::string> actual = Decode(text);
    FUZZ_CHECK(actual == expected);
    if (actual) {
        std::size_t seen = 0;
        for (const char c : text)
            seen += AlphabetValue(c) >= 0;
        FUZZ_CHECK(actual->size() * 4 <= seen * 3);
    }
    FUZZ_CHECK(DecodeInPieces(text, seed) == expected);
}

void CheckRoundTrip(std::string_view bytes, std::uint32_t seed) {
    const std::string encoded = EncodeBase64(bytes);
    FUZZ_CHECK(encoded.size() == (bytes.size() + 2) / 3 * 4);
    FUZZ_CHECK(IsBase64Text(encoded));

    // Pieces whose sizes are multiples of 3 join without pads in between.
    std::string appended;
    for (std::size_t pos = 0; pos < bytes.size();) {
        const std::size_t size = 3 * (1 + (seed + pos) % 5);
        AppendBase64(bytes.substr(pos, size), appended);
        pos += size;
    }
    FUZZ_CHECK(appended == encoded);

    const std::string broken = BreakBase64Lines(encoded);
    std::string joined;
    std::vector<std::string_view> lines;
    for (std::string_view rest = broken; !rest.empty();) {
        const std::size_t end = rest.find("\r\n");
        FUZZ_CHECK(end != std::string_view::npos);
        lines.push_back(rest.substr(0, end));
        joined += rest.substr(0, end);
        rest.remove_prefix(end + 2);
    }
    FUZZ_CHECK(joined == encoded);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const bool last = i + 1 == lines.size();
        FUZZ_CHECK(!lines[i].empty());
        FUZZ_CHECK(last ? lines[i].size() <= 52 : lines[i].size() == 51);
        FUZZ_CHECK(lines[i].size() < 52 || lines[i][50] == '=');
    }

    if (bytes.empty()) {
        FUZZ_CHECK(!Decode(broken));
        return;
    }
    FUZZ_CHECK(Decode(broken) == bytes);
    FUZZ_CHECK(DecodeInPieces(broken, seed) == bytes);

    // Line breaks of another kind and blanks or other foreign characters change nothing.
    std::string noisy;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if ((seed >> (i % 32)) & 1)
            noisy += " \n\t-_.\r:*\x80"[i % 10];
        noisy += encoded[i];
    }
    FUZZ_CHECK(Decode(noisy) == bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::uint32_t seed = 2166136261u;
    for (std::size_t i = 0; i < std::min<std::size_t>(size, 16); ++i)
        seed = (seed ^ data[i]) * 16777619u;
    for (const base64::Path path :
         {base64::Path::Scalar, base64::Path::Avx2, base64::Path::Avx512Vbmi}) {
        if (path > base64::BestPath())
            break;
        base64::LimitPath(path);
        FUZZ_CHECK(base64::ActivePath() == path);
        CheckDecoder(input, seed);
        CheckRoundTrip(input, seed);
    }
    return 0;
}
