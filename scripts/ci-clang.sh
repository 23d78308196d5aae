#!/usr/bin/env bash
# The whole project built with clang, warnings as errors, and the tests of every layer run.
source "$(dirname "$0")/ci-common.sh"
ci_install clang-14
build=${BUILD_DIR:-build-ci-clang}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEMBEDORA_WERROR=ON \
    -DCMAKE_CXX_COMPILER=clang++-14
cmake --build "$build" --parallel "$jobs"
ci_ctest "$build" codecs media core ui cli
