#!/usr/bin/env bash
# The Qt-free layers (codecs, media) and their tests built 32-bit (g++ -m32) and run under
# qemu-i386, so a 32-bit size_t or long shows up even where the kernel would run them natively.
source "$(dirname "$0")/ci-common.sh"
ci_install g++-multilib qemu-user
build=${BUILD_DIR:-build-ci-i386}
emulator=$(command -v qemu-i386)
# Naming the target system makes CMake treat this as cross-compiling, so ctest goes through
# the emulator.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEMBEDORA_WERROR=ON \
    -DEMBEDORA_QT=OFF -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR=i686 \
    -DCMAKE_CXX_FLAGS=-m32 -DCMAKE_CROSSCOMPILING_EMULATOR="$emulator"
cmake --build "$build" --parallel "$jobs"
mapfile -t tests < <(ci_test_names "$build" codecs media)
for t in "${tests[@]}"; do
    exe=$(find "$build/tests" -type f -name "$t" -perm -u+x | head -n 1)
    # ELF class byte: 1 for 32-bit.
    [ "$(od -An -tx1 -j4 -N1 "$exe" | tr -d ' ')" = 01 ] ||
        { echo "$t is not a 32-bit executable" >&2; exit 1; }
done
commands=$(ctest --test-dir "$build" -N -V | grep 'Test command:')
if grep -v "Test command: $emulator " <<<"$commands"; then
    echo "ctest runs the tests above without $emulator" >&2
    exit 1
fi
ci_ctest "$build" codecs media
