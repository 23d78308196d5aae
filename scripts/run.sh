#!/usr/bin/env bash
# Builds Embedora and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
build=${BUILD_DIR:-build}
if [ -x "$build/src/app/embedora" ]; then
  exec "$build/src/app/embedora" "$@"
fi
exec "$build/src/cli/embedora-cli" --help
