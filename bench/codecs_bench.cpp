// Throughput of the text codecs on 10 MB in memory, on the best path this CPU runs and on the
// portable one.

#include "codecs/internal/base64kernels.h"
#include "codecs/textcodecs.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>

namespace {

using namespace embedora;

// Decimal megabytes, so 10,000,000 bytes. At four characters for three bytes the Base64 text comes
// to about 13.3 million characters.
constexpr std::size_t kSize = 10 * 1000 * 1000;

// The standard fixes the output of mt19937 for a given seed, so the same seed gives the same bytes
// on each run. Each byte keeps the low 8 bits of one 32-bit draw.
std::string RandomBytes(std::size_t n, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::string bytes(n, '\0');
    for (char& c : bytes)
        c = static_cast<char>(rng());
    return bytes;
}

// Base64 in lines of 51 characters with CR LF, as the Base64 file text has it.
std::string BrokenText(std::string_view base64) {
    std::string text;
    // Two characters for each full line and two more for a last short one. For 100 characters that
    // is 100 + 2 + 2 = 104, just what lines of 51 and 49 need.
    text.reserve(base64.size() + base64.size() / 51 * 2 + 2);
    for (std::size_t i = 0; i < base64.size(); i += 51) {
        text += base64.substr(i, 51);
        text += "\r\n";
    }
    return text;
}

// Every alphabet character followed by one to three characters the decoder skips.
std::string JunkText(std::string_view base64) {
    static constexpr char kJunk[] = " \t\r\n-_.,;:!?*#%&()[]{}<>\"'~`|\\^@$";
    std::mt19937 rng(7);
    std::string text;
    // One character plus two junk characters on average. The worst case is four for one, so the
    // string may still grow.
    text.reserve(base64.size() * 3);
    for (const char c : base64) {
        text += c;
        for (auto k = 1 + rng() % 3; k > 0; --k)
            text += kJunk[rng() % (sizeof kJunk - 1)];
    }
    return text;
}

// Built on the first call and shared from then on. Callers take the reference before their timed
// loop, so making the bytes isn't measured.
const std::string& Bytes() {
    static const std::string bytes = RandomBytes(kSize, 1);
    return bytes;
}

// The benchmark's argument is the highest path to use; a path above the CPU's best runs the best.
void SetPath(benchmark::State& state) {
    // The limit is set before the label is read, so the label names the path in force and not the
    // one asked for.
    base64::LimitPath(static_cast<base64::Path>(state.range(0)));
    state.SetLabel(base64::PathName(base64::ActivePath()));
}

void BM_EncodeBase64(benchmark::State& state) {
    SetPath(state);
    const std::string& bytes = Bytes();
    for (auto _ : state)
        benchmark::DoNotOptimize(EncodeBase64(bytes));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
    // Lifts the limit again, so that the path chosen for this run doesn't carry over to the next
    // benchmark.
    base64::LimitPath(base64::Path::Avx512Vbmi);
}

// Throughput counts the text's characters, junk included.
void DecodeBench(benchmark::State& state, const std::string& text) {
    SetPath(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(DecodeBase64(text));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    base64::LimitPath(base64::Path::Avx512Vbmi);
}

void BM_DecodeBase64Clean(benchmark::State& state) {
    // Static, because the library calls this function again for other arguments and iteration
    // counts, and the text needs encoding only once.
    static const std::string text = EncodeBase64(Bytes());
    DecodeBench(state, text);
}

void BM_DecodeBase64CrLf(benchmark::State& state) {
    static const std::string text = BrokenText(EncodeBase64(Bytes()));
    DecodeBench(state, text);
}

void BM_DecodeBase64Junk(benchmark::State& state) {
    // A third of the bytes, since JunkText makes the text about three times as long: 3,333,333
    // bytes give some 4.4 million Base64 characters and about 13.3 million with junk, close to the
    // clean text's length.
    static const std::string text = JunkText(EncodeBase64(Bytes().substr(0, kSize / 3)));
    DecodeBench(state, text);
}

void BM_EncodeUrl(benchmark::State& state) {
    const std::string& bytes = Bytes();
    for (auto _ : state)
        benchmark::DoNotOptimize(EncodeUrl(bytes));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}

void BM_DecodeUrl(benchmark::State& state) {
    static const std::string text = EncodeUrl(Bytes());
    for (auto _ : state)
        benchmark::DoNotOptimize(DecodeUrl(text));
    // Counts the encoded characters read, not the bytes they decode to, so the figure can't be
    // compared directly with that of BM_EncodeUrl.
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

void BM_EncodeHex(benchmark::State& state) {
    const std::string& bytes = Bytes();
    for (auto _ : state)
        benchmark::DoNotOptimize(EncodeHex(bytes));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}

void BM_DecodeHex(benchmark::State& state) {
    static const std::string text = EncodeHex(Bytes());
    for (auto _ : state)
        benchmark::DoNotOptimize(DecodeHex(text));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}

// Arguments: the paths, best first.
BENCHMARK(BM_EncodeBase64)->Arg(2)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeBase64Clean)->Arg(2)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeBase64CrLf)->Arg(2)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeBase64Junk)->Arg(2)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
// No Arg from here on: these functions never read state.range(0) and don't call SetPath.
BENCHMARK(BM_EncodeUrl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeUrl)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeHex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeHex)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
