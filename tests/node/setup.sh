#!/usr/bin/env bash
# Installs the tools the npm package is tested with (package-lock.json here) into SCRATCH, once
# for each change of the lock file, and puts the package there as `npm pack` makes it.
# Usage: setup.sh SCRATCH
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$1"
scratch=$(cd "$1" && pwd)
source "$here/node_check.sh"

stamp=$(cat "$here/package.json" "$here/package-lock.json" | sha256sum | cut -d' ' -f1)
if [ "$(cat "$scratch/.installed" 2>/dev/null)" != "$stamp" ]; then
  cp "$here/package.json" "$here/package-lock.json" "$scratch/"
  rm -f "$scratch/.installed"
  (cd "$scratch" && npm ci --no-audit --no-fund --prefer-offline --loglevel=error)
  echo "$stamp" >"$scratch/.installed"
fi
# The package as a user gets it from a tarball: only the files it ships.
rm -rf "$scratch/pack" "$scratch/node_modules/embedora"
mkdir -p "$scratch/pack" "$scratch/node_modules/embedora"
(cd "$here/../../integrations/node" && npm pack --silent --pack-destination "$scratch/pack" >/dev/null)
tar -xzf "$scratch"/pack/embedora-*.tgz --strip-components=1 -C "$scratch/node_modules/embedora"
