#pragma once

#include <cstdio>
#include <cstdlib>

// A broken property counts as a crash: libFuzzer keeps the input and stops.
#define FUZZ_CHECK(condition)                                                                      \
    ((condition) ? void(0) : ::embedora::fuzz::Fail(#condition, __FILE__, __LINE__))

namespace embedora::fuzz {

[[noreturn]] inline void Fail(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, condition);
    std::abort();
}

} // namespace embedora::fuzz
