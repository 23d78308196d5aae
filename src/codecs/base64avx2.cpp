// The AVX2 path of the Base64 kernels. Only the functions marked with the target attribute use
// AVX2, so the rest of the program still runs on any x86 CPU; the dispatcher calls them only
// when the CPU reports AVX2.

#include "codecs/internal/base64kernels.h"

#if EMBEDORA_BASE64_X86

#include <array>
#include <cstring>
#include <immintrin.h>

#define EMBEDORA_AVX2 __attribute__((target("avx2")))

namespace embedora::base64 {

namespace {

// For each mask of bytes to drop from eight, the shuffle that packs the kept ones to the front.
constexpr std::array<std::uint64_t, 256> kPackEight = [] {
    std::array<std::uint64_t, 256> table{};
    for (unsigned mask = 0; mask < 256; ++mask) {
        std::uint64_t shuffle = 0;
        unsigned kept = 0;
        for (unsigned i = 0; i < 8; ++i) {
            if (!(mask & (1u << i)))
                shuffle |= std::uint64_t{i} << (8 * kept++);
        }
        // Lanes past the kept bytes repeat the last index; they are overwritten later.
        for (; kept < 8; ++kept)
            shuffle |= std::uint64_t{7} << (8 * kept);
        table[mask] = shuffle;
    }
    return table;
}();

constexpr std::array<std::uint8_t, 256> kKeptCount = [] {
    std::array<std::uint8_t, 256> table{};
    for (unsigned mask = 0; mask < 256; ++mask) {
        unsigned kept = 0;
        for (unsigned i = 0; i < 8; ++i)
            kept += (mask & (1u << i)) ? 0u : 1u;
        table[mask] = static_cast<std::uint8_t>(kept);
    }
    return table;
}();

// 24 bytes (in two lanes of 12) to 32 six-bit values, each in a byte.
EMBEDORA_AVX2 inline __m256i SplitSixBits(__m256i in) {
    in = _mm256_shuffle_epi8(in,
                             _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10, 1,
                                              0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10));
    const __m256i t0 = _mm256_and_si256(in, _mm256_set1_epi32(0x0FC0FC00));
    const __m256i t1 = _mm256_mulhi_epu16(t0, _mm256_set1_epi32(0x04000040));
    const __m256i t2 = _mm256_and_si256(in, _mm256_set1_epi32(0x003F03F0));
    const __m256i t3 = _mm256_mullo_epi16(t2, _mm256_set1_epi32(0x01000010));
    return _mm256_or_si256(t1, t3);
}

// Six-bit values to alphabet characters: one offset per range, picked by a shuffle.
EMBEDORA_AVX2 inline __m256i ValuesToChars(__m256i values) {
    const __m256i offsets =
        _mm256_setr_epi8(65, 71, -4, -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0, 65, 71, -4,
                         -4, -4, -4, -4, -4, -4, -4, -4, -4, -19, -16, 0, 0);
    __m256i index = _mm256_subs_epu8(values, _mm256_set1_epi8(51));
    index = _mm256_sub_epi8(index, _mm256_cmpgt_epi8(values, _mm256_set1_epi8(25)));
    return _mm256_add_epi8(values, _mm256_shuffle_epi8(offsets, index));
}

EMBEDORA_AVX2 inline __m256i LoadTwelveTwelve(const unsigned char* in) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 12));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

// Characters to six-bit values, and a mask with a bit set for every byte outside the alphabet.
EMBEDORA_AVX2 inline __m256i CharsToValues(__m256i chars, std::uint32_t& outside) {
    const __m256i lowTable =
        _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                         0x1B, 0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                         0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m256i highTable =
        _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                         0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                         0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    const __m256i rollTable =
        _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 19, 4,
                         -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i nibbleMask = _mm256_set1_epi8(0x0F);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi32(chars, 4), nibbleMask);
    const __m256i low = _mm256_and_si256(chars, nibbleMask);
    const __m256i classes =
        _mm256_and_si256(_mm256_shuffle_epi8(lowTable, low), _mm256_shuffle_epi8(highTable, high));
    outside = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpgt_epi8(classes, _mm256_setzero_si256())));
    const __m256i slash = _mm256_cmpeq_epi8(chars, _mm256_set1_epi8('/'));
    const __m256i roll = _mm256_shuffle_epi8(rollTable, _mm256_add_epi8(slash, high));
    return _mm256_add_epi8(chars, roll);
}

// 32 six-bit values to 24 bytes; writes 32.
EMBEDORA_AVX2 inline void StoreGroups(__m256i values, char* dst) {
    __m256i t = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
    t = _mm256_madd_epi16(t, _mm256_set1_epi32(0x00011000));
    t = _mm256_shuffle_epi8(t, _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1,
                                                -1, 2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1,
                                                -1, -1));
    t = _mm256_permutevar8x32_epi32(t, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), t);
}

// Appends the values of the 16 bytes whose bit in outside is clear; writes up to 16 past dst.
EMBEDORA_AVX2 inline unsigned char* KeepValues(__m128i values, unsigned outside,
                                               unsigned char* dst) {
    const unsigned lo = outside & 0xFF;
    const unsigned hi = (outside >> 8) & 0xFF;
    const __m128i shuffle =
        _mm_set_epi64x(static_cast<long long>(kPackEight[hi] + 0x0808080808080808ULL),
                       static_cast<long long>(kPackEight[lo]));
    const __m128i packed = _mm_shuffle_epi8(values, shuffle);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), packed);
    dst += kKeptCount[lo];
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_unpackhi_epi64(packed, packed));
    return dst + kKeptCount[hi];
}

} // namespace

bool CpuHasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

EMBEDORA_AVX2 void EncodeAvx2(const unsigned char* in, std::size_t n, char* out) {
    std::size_t i = 0;
    // Each round reads 28 bytes and uses 24 of them.
    for (; n - i >= 52; i += 48, out += 64) {
        const __m256i a = ValuesToChars(SplitSixBits(LoadTwelveTwelve(in + i)));
        const __m256i b = ValuesToChars(SplitSixBits(LoadTwelveTwelve(in + i + 24)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), a);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), b);
    }
    for (; n - i >= 28; i += 24, out += 32) {
        const __m256i a = ValuesToChars(SplitSixBits(LoadTwelveTwelve(in + i)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), a);
    }
    EncodeScalar(in + i, n - i, out);
}

EMBEDORA_AVX2 std::size_t DecodeAvx2(const unsigned char* text, std::size_t n, char* out,
                                     DecodeState& state) {
    const unsigned char* p = text;
    const unsigned char* const end = text + n;
    char* dst = out;

    // Values of characters kept from text that holds other bytes, waiting to make 32.
    alignas(32) unsigned char values[160] = {};
    std::size_t count = TakePending(state, values);

    while (end - p >= 64) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        const __m256i pad = _mm256_set1_epi8('=');
        if (!_mm256_testz_si256(
                _mm256_or_si256(_mm256_cmpeq_epi8(a, pad), _mm256_cmpeq_epi8(b, pad)),
                _mm256_set1_epi8(-1)))
            break; // the plain loop takes the block with the pad
        std::uint32_t outsideA = 0;
        std::uint32_t outsideB = 0;
        const __m256i va = CharsToValues(a, outsideA);
        const __m256i vb = CharsToValues(b, outsideB);
        p += 64;
        if ((outsideA | outsideB) == 0) {
            if (count == 0) {
                StoreGroups(va, dst);
                StoreGroups(vb, dst + 24);
                dst += 48;
                continue;
            }
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(values + count), va);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(values + count + 32), vb);
            count += 64;
        } else {
            unsigned char* v = values + count;
            v = KeepValues(_mm256_castsi256_si128(va), outsideA & 0xFFFF, v);
            v = KeepValues(_mm256_extracti128_si256(va, 1), outsideA >> 16, v);
            v = KeepValues(_mm256_castsi256_si128(vb), outsideB & 0xFFFF, v);
            v = KeepValues(_mm256_extracti128_si256(vb, 1), outsideB >> 16, v);
            count = static_cast<std::size_t>(v - values);
        }
        std::size_t used = 0;
        for (; count - used >= 32; used += 32, dst += 24)
            StoreGroups(_mm256_load_si256(reinterpret_cast<const __m256i*>(values + used)), dst);
        if (used != 0) {
            // Fewer than 32 left: one move brings them to the front.
            const __m256i rest =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + used));
            _mm256_store_si256(reinterpret_cast<__m256i*>(values), rest);
            count -= used;
        }
    }

    dst = PutValues(values, count, dst, state);
    return static_cast<std::size_t>(dst - out) +
           DecodeScalar(p, static_cast<std::size_t>(end - p), dst, state);
}

} // namespace embedora::base64

#endif
