#!/usr/bin/env bash
# Configures (once) and builds the project into build/. Extra arguments go to CMake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
"$(dirname "$0")/deps.sh"
build=${BUILD_DIR:-build}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} "$@"
fi
# EMBEDORA_TARGETS: only these targets (run.sh builds the programs, not the tests).
# shellcheck disable=SC2086
cmake --build "$build" --parallel "$(nproc)" ${EMBEDORA_TARGETS:+--target $EMBEDORA_TARGETS}
