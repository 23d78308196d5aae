// The AVX-512 path: byte permutes (VBMI) encode 48 bytes and look up 64 characters in a few
// instructions, and the byte compress (VBMI2) drops skipped characters in one. Marked with
// target attributes like the AVX2 path, and only called when the CPU reports all of these.

#include "codecs/internal/base64kernels.h"

#if EMBEDORA_BASE64_X86

#include <array>
#include <cstdint>
#include <immintrin.h>

#define EMBEDORA_AVX512VBMI                                                                        \
    __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,popcnt")))

namespace embedora::base64 {

void EncodeAvx2(const unsigned char* in, std::size_t n, char* out);

namespace {

// The zero-masking forms with every lane selected: GCC 12 warns about the plain ones.
constexpr __mmask64 kAll = ~__mmask64{0};

// Value of each character below 128 (the lookup takes seven bits), 0x80 for those skipped.
alignas(64) constexpr std::array<std::uint8_t, 128> kLookup = [] {
    constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::array<std::uint8_t, 128> table{};
    table.fill(0x80);
    for (std::uint8_t v = 0; v < 64; ++v)
        table[static_cast<unsigned char>(alphabet[v])] = v;
    return table;
}();

// Bytes 2, 1 and 0 of each 32-bit lane, lane after lane: 48 bytes of output.
alignas(64) constexpr std::array<std::uint8_t, 64> kPick = [] {
    std::array<std::uint8_t, 64> pick{};
    for (std::size_t k = 0; k < 48; ++k)
        pick[k] = static_cast<std::uint8_t>(4 * (k / 3) + 2 - k % 3);
    return pick;
}();

alignas(64) constexpr std::array<std::uint8_t, 64> kLanes = [] {
    std::array<std::uint8_t, 64> lanes{};
    for (std::size_t i = 0; i < 64; ++i)
        lanes[i] = static_cast<std::uint8_t>(i);
    return lanes;
}();

// 64 six-bit values to 48 bytes; writes 64.
EMBEDORA_AVX512VBMI inline void StoreGroups(__m512i values, char* dst) {
    __m512i t = _mm512_maddubs_epi16(values, _mm512_set1_epi32(0x01400140));
    t = _mm512_madd_epi16(t, _mm512_set1_epi32(0x00011000));
    const __m512i pick = _mm512_load_si512(kPick.data());
    _mm512_storeu_si512(dst, _mm512_maskz_permutexvar_epi8(kAll, pick, t));
}

} // namespace

bool CpuHasAvx512Vbmi() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
           __builtin_cpu_supports("popcnt");
}

EMBEDORA_AVX512VBMI void EncodeAvx512Vbmi(const unsigned char* in, std::size_t n, char* out) {
    // Each 3-byte group b0 b1 b2 spread to the four bytes b1 b0 b2 b1, so that every character's
    // six bits sit at a fixed bit offset of its 32-bit lane.
    const __m512i spread =
        _mm512_setr_epi32(0x01020001, 0x04050304, 0x07080607, 0x0a0b090a, 0x0d0e0c0d, 0x10110f10,
                          0x13141213, 0x16171516, 0x191a1819, 0x1c1d1b1c, 0x1f201e1f, 0x22232122,
                          0x25262425, 0x28292728, 0x2b2c2a2b, 0x2e2f2d2e);
    // Those offsets: 10, 4, 22 and 16 bits, and 32 more for the second lane of each quadword.
    const __m512i offsets = _mm512_set1_epi64(0x3036242a1016040aLL);
    const __m512i alphabet =
        _mm512_loadu_si512("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
    const __mmask64 all = kAll;
    std::size_t i = 0;
    // Each round reads 64 bytes and uses 48 of them.
    for (; n - i >= 64; i += 48, out += 64) {
        const __m512i bytes = _mm512_loadu_si512(in + i);
        const __m512i groups = _mm512_maskz_permutexvar_epi8(all, spread, bytes);
        const __m512i values = _mm512_maskz_multishift_epi64_epi8(all, offsets, groups);
        _mm512_storeu_si512(out, _mm512_maskz_permutexvar_epi8(all, values, alphabet));
    }
    EncodeAvx2(in + i, n - i, out);
}

EMBEDORA_AVX512VBMI std::size_t DecodeAvx512Vbmi(const unsigned char* text, std::size_t n,
                                                 char* out, DecodeState& state) {
    const unsigned char* p = text;
    const unsigned char* const end = text + n;
    char* dst = out;
    const __m512i lookupLow = _mm512_load_si512(kLookup.data());
    const __m512i lookupHigh = _mm512_load_si512(kLookup.data() + 64);
    const __m512i pad = _mm512_set1_epi8('=');

    // Values of characters kept from text that holds other bytes, in the low `count` lanes of
    // a register, waiting to make 64. Kept in a register: going through memory would stall on
    // store forwarding.
    const __m512i lanes = _mm512_load_si512(kLanes.data());
    alignas(64) unsigned char values[64] = {};
    std::size_t count = TakePending(state, values);
    __m512i carry = _mm512_load_si512(values);

    while (end - p >= 64) {
        const __m512i chars = _mm512_loadu_si512(p);
        if (_mm512_cmpeq_epi8_mask(chars, pad) != 0)
            break; // the plain loop takes the block with the pad
        const __m512i v = _mm512_maskz_permutex2var_epi8(kAll, lookupLow, chars, lookupHigh);
        // Skipped: looked up as 0x80, or not ASCII at all.
        const __mmask64 outside = _mm512_movepi8_mask(_mm512_or_si512(v, chars));
        p += 64;
        if (outside == 0 && count == 0) {
            StoreGroups(v, dst);
            dst += 48;
            continue;
        }
        const auto keep = static_cast<__mmask64>(~outside);
        const __m512i kept = _mm512_maskz_compress_epi8(keep, v);
        const auto keptCount = static_cast<std::size_t>(__builtin_popcountll(keep));
        // Lanes from `count` on take the kept values.
        const __m512i merged = _mm512_mask_permutexvar_epi8(
            carry, static_cast<__mmask64>(kAll << count),
            _mm512_sub_epi8(lanes, _mm512_set1_epi8(static_cast<char>(count))), kept);
        count += keptCount;
        if (count < 64) {
            carry = merged;
            continue;
        }
        StoreGroups(merged, dst);
        dst += 48;
        count -= 64;
        // What did not fit starts the next register.
        carry = _mm512_maskz_permutexvar_epi8(
            kAll, _mm512_add_epi8(lanes, _mm512_set1_epi8(static_cast<char>(keptCount - count))),
            kept);
    }
    _mm512_store_si512(values, carry);
    dst = PutValues(values, count, dst, state);
    return static_cast<std::size_t>(dst - out) +
           DecodeScalar(p, static_cast<std::size_t>(end - p), dst, state);
}

} // namespace embedora::base64

#endif
