#!/usr/bin/env bash
# Builds the two programs (not the tests: ./scripts/test.sh builds those) and starts Embedora.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
# With what "cmake --install" installs beside them (manual pages, icons), so it finds it all.
EMBEDORA_TARGETS=embedora_programs ./scripts/build.sh
echo "embedora-cli is $build/src/cli/embedora-cli (README: putting it on PATH)" >&2
if [ -x "$build/src/app/embedora" ]; then
  exec "$build/src/app/embedora" "$@"
fi
exec "$build/src/cli/embedora-cli" --help
