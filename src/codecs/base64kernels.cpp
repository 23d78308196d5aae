#include "codecs/internal/base64kernels.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>

namespace embedora::base64 {

#if EMBEDORA_BASE64_X86
bool CpuHasAvx2();
bool CpuHasAvx512Vbmi();
void EncodeAvx512Vbmi(const unsigned char* in, std::size_t n, char* out);
std::size_t DecodeAvx512Vbmi(const unsigned char* text, std::size_t n, char* out,
                             DecodeState& state);
void EncodeAvx2(const unsigned char* in, std::size_t n, char* out);
std::size_t DecodeAvx2(const unsigned char* text, std::size_t n, char* out, DecodeState& state);
#endif

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two Base64 characters for every 12-bit value: one lookup per half of a 3-byte group.
constexpr std::size_t kTwelveBitValues = 4096;
constexpr std::array<char, 2 * kTwelveBitValues> kPairs = [] {
    std::array<char, 2 * kTwelveBitValues> pairs{};
    for (std::size_t v = 0; v < kTwelveBitValues; ++v) {
        pairs[2 * v] = kAlphabet[v >> 6];
        pairs[2 * v + 1] = kAlphabet[v & 63];
    }
    return pairs;
}();

// The same pairs as the first and the second half of a 32-bit word that stores four characters
// in memory order.
constexpr std::array<std::uint32_t, 4096> MakePairWords(bool second) {
    std::array<std::uint32_t, 4096> words{};
    const bool low = (std::endian::native == std::endian::little) != second;
    for (std::size_t v = 0; v < 4096; ++v) {
        const auto a = static_cast<unsigned char>(kPairs[2 * v]);
        const auto b = static_cast<unsigned char>(kPairs[2 * v + 1]);
        const std::uint32_t pair = std::endian::native == std::endian::little
                                       ? std::uint32_t{a} | (std::uint32_t{b} << 8)
                                       : (std::uint32_t{a} << 8) | std::uint32_t{b};
        words[v] = low ? pair : pair << 16;
    }
    return words;
}

constexpr auto kFirstPair = MakePairWords(false);
constexpr auto kSecondPair = MakePairWords(true);

constexpr std::uint8_t kSkip = 0x80;
constexpr std::uint8_t kPad = 0x40;

constexpr std::array<std::uint8_t, 256> kValues = [] {
    std::array<std::uint8_t, 256> values{};
    values.fill(kSkip);
    for (std::uint8_t v = 0; v < 64; ++v)
        values[static_cast<unsigned char>(kAlphabet[v])] = v;
    values['='] = kPad;
    return values;
}();

// Per-position tables for decoding a group of four characters with one OR: a valid character
// contributes its six bits in place, anything else sets kBad.
constexpr std::uint32_t kBad = 0x01000000;

constexpr std::array<std::uint32_t, 256> MakeQuadTable(int shift) {
    std::array<std::uint32_t, 256> table{};
    for (std::size_t c = 0; c < 256; ++c)
        table[c] = kValues[c] < 64 ? std::uint32_t{kValues[c]} << shift : kBad;
    return table;
}

constexpr auto kQuad0 = MakeQuadTable(18);
constexpr auto kQuad1 = MakeQuadTable(12);
constexpr auto kQuad2 = MakeQuadTable(6);
constexpr auto kQuad3 = MakeQuadTable(0);

std::atomic<Path> g_ceiling{Path::Avx512Vbmi};

// The first eight bytes at p as one big-endian number, whatever the byte order of the CPU.
std::uint64_t LoadBigEndian(const unsigned char* p) {
    return (std::uint64_t{p[0]} << 56) | (std::uint64_t{p[1]} << 48) | (std::uint64_t{p[2]} << 40) |
           (std::uint64_t{p[3]} << 32) | (std::uint64_t{p[4]} << 24) | (std::uint64_t{p[5]} << 16) |
           (std::uint64_t{p[6]} << 8) | std::uint64_t{p[7]};
}

// Four characters for two 12-bit values, ready for one store.
std::uint32_t FourChars(std::uint64_t first, std::uint64_t second) {
    return kFirstPair[first & 0xFFF] | kSecondPair[second & 0xFFF];
}

void PutPair(char* dst, std::uint32_t twelveBits) {
    std::memcpy(dst, &kPairs[2 * std::size_t{twelveBits & 0xFFF}], 2);
}

} // namespace

void EncodeScalar(const unsigned char* in, std::size_t n, char* out) {
    std::size_t i = 0;
    // Six bytes per word (read as eight), two words per round to keep two chains in flight. Two
    // tables of pairs, one shifted for each half of a 32-bit store, spare a shift per pair.
    for (; n - i >= 14; i += 12, out += 16) {
        const std::uint64_t a = LoadBigEndian(in + i);
        const std::uint64_t b = LoadBigEndian(in + i + 6);
        const std::uint32_t chars[4] = {FourChars(a >> 52, a >> 40), FourChars(a >> 28, a >> 16),
                                        FourChars(b >> 52, b >> 40), FourChars(b >> 28, b >> 16)};
        std::memcpy(out, chars, 16);
    }
    for (; n - i >= 3; i += 3, out += 4) {
        const std::uint32_t group = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) |
                                    std::uint32_t{in[i + 2]};
        PutPair(out, group >> 12);
        PutPair(out + 2, group);
    }
    if (n - i == 1) {
        const unsigned b0 = in[i];
        out[0] = kAlphabet[b0 >> 2];
        out[1] = kAlphabet[(b0 & 3) << 4];
        out[2] = '=';
        out[3] = '=';
    } else if (n - i == 2) {
        const unsigned b0 = in[i];
        const unsigned b1 = in[i + 1];
        out[0] = kAlphabet[b0 >> 2];
        out[1] = kAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
        out[2] = kAlphabet[(b1 & 15) << 2];
        out[3] = '=';
    }
}

namespace {

// Whole groups of four alphabet characters, the usual case, one OR per group. Stops before the
// first group that holds anything else.
const unsigned char* DecodeQuads(const unsigned char* p, const unsigned char* end, char*& dst) {
    while (end - p >= 4) {
        const std::uint32_t group = kQuad0[p[0]] | kQuad1[p[1]] | kQuad2[p[2]] | kQuad3[p[3]];
        if (group & kBad)
            break;
        dst[0] = static_cast<char>(group >> 16);
        dst[1] = static_cast<char>(group >> 8);
        dst[2] = static_cast<char>(group);
        dst += 3;
        p += 4;
    }
    return p;
}

} // namespace

std::size_t DecodeScalar(const unsigned char* p, std::size_t n, char* out, DecodeState& state) {
    if (state.padSeen)
        return 0;
    const unsigned char* const end = p + n;
    char* dst = out;
    std::uint32_t bits = state.bits;
    int pending = state.pending;
    if (pending == 0)
        p = DecodeQuads(p, end, dst);
    while (p != end) {
        const std::uint32_t value = kValues[*p++];
        if (value == kPad) {
            state.padSeen = true;
            break;
        }
        // A skipped character changes nothing, done without a branch: in text full of them a
        // branch would mispredict at every other character.
        const std::uint32_t take = value < 64 ? 1 : 0;
        const std::uint32_t mask = 0u - take;
        bits = (((bits << 6) | (value & 63)) & mask) | (bits & ~mask);
        pending += static_cast<int>(take);
        if (pending == 4) {
            dst[0] = static_cast<char>(bits >> 16);
            dst[1] = static_cast<char>(bits >> 8);
            dst[2] = static_cast<char>(bits);
            dst += 3;
            bits = 0;
            pending = 0;
            // Back to whole groups only after one completes: text full of skipped characters
            // would otherwise try them at every character.
            p = DecodeQuads(p, end, dst);
        }
    }
    state.bits = bits;
    state.pending = pending;
    return static_cast<std::size_t>(dst - out);
}

std::size_t TakePending(DecodeState& state, unsigned char* values) {
    const auto pending = static_cast<std::size_t>(state.pending);
    for (std::size_t i = 0; i < pending; ++i)
        values[i] = static_cast<unsigned char>((state.bits >> (6 * (pending - 1 - i))) & 63);
    state.bits = 0;
    state.pending = 0;
    return pending;
}

char* PutValues(const unsigned char* values, std::size_t count, char* out, DecodeState& state) {
    std::size_t i = 0;
    for (; count - i >= 4; i += 4, out += 3) {
        const std::uint32_t group = (std::uint32_t{values[i]} << 18) |
                                    (std::uint32_t{values[i + 1]} << 12) |
                                    (std::uint32_t{values[i + 2]} << 6) | values[i + 3];
        out[0] = static_cast<char>(group >> 16);
        out[1] = static_cast<char>(group >> 8);
        out[2] = static_cast<char>(group);
    }
    state.bits = 0;
    state.pending = static_cast<int>(count - i);
    for (; i < count; ++i)
        state.bits = (state.bits << 6) | values[i];
    return out;
}

std::size_t Finish(const DecodeState& state, char* out) {
    if (state.padSeen && state.pending == 2) {
        out[0] = static_cast<char>(state.bits >> 4);
        return 1;
    }
    if (state.padSeen && state.pending == 3) {
        out[0] = static_cast<char>(state.bits >> 10);
        out[1] = static_cast<char>(state.bits >> 2);
        return 2;
    }
    return 0;
}

Path BestPath() {
#if EMBEDORA_BASE64_X86
    static const Path best = !CpuHasAvx2()        ? Path::Scalar
                             : CpuHasAvx512Vbmi() ? Path::Avx512Vbmi
                                                  : Path::Avx2;
    return best;
#else
    return Path::Scalar;
#endif
}

Path ActivePath() {
    return std::min(BestPath(), g_ceiling.load(std::memory_order_relaxed));
}

void LimitPath(Path ceiling) {
    g_ceiling.store(ceiling, std::memory_order_relaxed);
}

const char* PathName(Path path) {
    switch (path) {
    case Path::Avx2:
        return "avx2";
    case Path::Avx512Vbmi:
        return "avx512vbmi";
    case Path::Scalar:
        break;
    }
    return "portable";
}

void Encode(const unsigned char* in, std::size_t n, char* out) {
#if EMBEDORA_BASE64_X86
    switch (ActivePath()) {
    case Path::Avx512Vbmi:
        EncodeAvx512Vbmi(in, n, out);
        return;
    case Path::Avx2:
        EncodeAvx2(in, n, out);
        return;
    case Path::Scalar:
        break;
    }
#endif
    EncodeScalar(in, n, out);
}

std::size_t Decode(const unsigned char* text, std::size_t n, char* out, DecodeState& state) {
    if (state.padSeen)
        return 0;
#if EMBEDORA_BASE64_X86
    switch (ActivePath()) {
    case Path::Avx512Vbmi:
        return DecodeAvx512Vbmi(text, n, out, state);
    case Path::Avx2:
        return DecodeAvx2(text, n, out, state);
    case Path::Scalar:
        break;
    }
#endif
    return DecodeScalar(text, n, out, state);
}

} // namespace embedora::base64
