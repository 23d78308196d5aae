#!/usr/bin/env bash
# Builds the two programs (not the tests: ./scripts/test.sh builds those) and starts Embedora.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
# The manual pages and icons too, so that "cmake --install" finds everything it installs.
EMBEDORA_TARGETS="embedora embedora-cli embedora_man embedora_icons" ./scripts/build.sh
echo "embedora-cli is $build/src/cli/embedora-cli (README: putting it on PATH)" >&2
if [ -x "$build/src/app/embedora" ]; then
  exec "$build/src/app/embedora" "$@"
fi
exec "$build/src/cli/embedora-cli" --help
