#pragma once

// The inner loops of the Base64 codec, with a vector version chosen at run time where the CPU
// has one. Internal to the codecs; tests and benchmarks use it to hold the paths to each other.

#include <cstddef>
#include <cstdint>

// The vector path is written with GCC/Clang target attributes for x86 (64- and 32-bit).
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define EMBEDORA_BASE64_X86 1
#else
#define EMBEDORA_BASE64_X86 0
#endif

namespace embedora::base64 {

// The lenient decoder's state between pieces of text.
struct DecodeState {
    std::uint32_t bits = 0; // values of the pending characters, 6 bits each
    int pending = 0;        // 0 to 3 characters not yet forming a group
    bool padSeen = false;
};

// Room past the end of a decoder's output that a kernel may scribble on.
constexpr std::size_t kDecodeSlack = 32;

// Most bytes decoding n characters can give, plus the slack.
[[nodiscard]] constexpr std::size_t DecodeBound(std::size_t n) {
    return (n / 4 + 1) * 3 + kDecodeSlack;
}

// Writes the 4 * ceil(n / 3) characters of the Base64 text of in[0, n) to out.
void Encode(const unsigned char* in, std::size_t n, char* out);

// Decodes text[0, n) by the lenient rules, continuing from state, and returns the number of
// bytes written to out (which needs DecodeBound(n) bytes). Stops at the first "="; the short
// last group is left in state for the caller to finish.
std::size_t Decode(const unsigned char* text, std::size_t n, char* out, DecodeState& state);

// Writes the bytes of a short last group: only a pad after 2 or 3 characters gives any (1 or 2,
// the leftover low bits dropped). Returns their number.
std::size_t Finish(const DecodeState& state, char* out);

// For the vector decoders, which gather six-bit values before packing them: the state's pending
// characters as values (returns their number), and values back to whole groups with the rest
// left pending (returns the end of the output).
std::size_t TakePending(DecodeState& state, unsigned char* values);
char* PutValues(const unsigned char* values, std::size_t count, char* out, DecodeState& state);

// The plain C++ versions, for every CPU.
void EncodeScalar(const unsigned char* in, std::size_t n, char* out);
std::size_t DecodeScalar(const unsigned char* text, std::size_t n, char* out, DecodeState& state);

// The versions, each needing the ones before it. Avx512Vbmi also needs VBMI2.
enum class Path { Scalar, Avx2, Avx512Vbmi };

// The best path this CPU runs.
[[nodiscard]] Path BestPath();

// The path in use: BestPath(), or a lower one while a ceiling is set.
[[nodiscard]] Path ActivePath();

// Keeps Encode and Decode at or below the given path, so tests and benchmarks can hold every
// version to the others; LimitPath(Path::Avx512Vbmi) lifts the limit.
void LimitPath(Path ceiling);

[[nodiscard]] const char* PathName(Path path);

} // namespace embedora::base64
