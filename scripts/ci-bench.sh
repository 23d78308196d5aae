#!/usr/bin/env bash
# The benchmarks and the corpus generator built, not run, warnings as errors: nothing else
# compiles them, and bench/run.sh must keep building. In .ci/run this reuses the build of the
# README's test command (build-ci), so only the bench sources are compiled.
source "$(dirname "$0")/ci-common.sh"
ci_install libbenchmark-dev
build=${BUILD_DIR:-build-ci}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEMBEDORA_WERROR=ON \
    -DEMBEDORA_TEST_HOOKS=ON -DEMBEDORA_BENCH=ON >/dev/null
cmake --build "$build" --parallel "$jobs" --target codecs_bench floor make_corpus gui_bench
