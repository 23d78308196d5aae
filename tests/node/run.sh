#!/usr/bin/env bash
# Runs one suite of the npm package's tests with node --test, from a copy in the scratch folder
# the set-up filled, where the tools resolve. Usage: run.sh SCRATCH SUITE.test.mjs
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/node_check.sh"
scratch=$(cd "$1" && pwd)
suite=$scratch/suites/${2%.test.mjs}
rm -rf "$suite"
mkdir -p "$suite"
cp "$here"/*.mjs "$suite/"
export EMBEDORA_NODE_SCRATCH=$scratch EMBEDORA_NODE_SOURCE=$here
cd "$scratch"
exec node --test "$suite/$2"
