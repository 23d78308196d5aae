// The AVX-512 VBMI encoder: byte permutes and the multishift do a whole 48-byte block in three
// instructions. Marked with target attributes like the AVX2 path, and only called when the CPU
// reports VBMI.

#include "base64kernels.h"

#if EMBEDORA_BASE64_X86

#include <immintrin.h>

#define EMBEDORA_AVX512VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))

namespace embedora::base64 {

void EncodeAvx2(const unsigned char* in, std::size_t n, char* out);

bool CpuHasAvx512Vbmi() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi");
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
    // The zero-masking forms with every lane selected: GCC 12 warns about the plain ones.
    const __mmask64 all = ~__mmask64{0};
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

} // namespace embedora::base64

#endif
