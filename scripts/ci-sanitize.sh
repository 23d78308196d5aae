#!/usr/bin/env bash
# The tests of every layer (codecs, media, core, ui, cli) and the programs they run built with
# AddressSanitizer and UndefinedBehaviorSanitizer; any report fails the test that triggered it.
source "$(dirname "$0")/ci-common.sh"
ci_install
build=${BUILD_DIR:-build-ci-asan}
flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEMBEDORA_WERROR=ON \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
labels=(codecs media core ui cli)
mapfile -t targets < <(ci_test_targets "$build" "${labels[@]}")
((${#targets[@]})) || { echo "no tests found" >&2; exit 1; }
cmake --build "$build" --parallel "$jobs" --target "${targets[@]}"
export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:suppressions=$PWD/scripts/asan.supp
export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ci_ctest "$build" "${labels[@]}"
