#!/usr/bin/env bash
# Builds Embedora with its tests and runs them all (headless).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
# The smoke test drives the real program through its test hooks.
if [ -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DEMBEDORA_TEST_HOOKS=ON >/dev/null
fi
./scripts/build.sh -DEMBEDORA_TEST_HOOKS=ON
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)"
