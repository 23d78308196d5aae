# Sourced by the shell tests of embedora-cli: failures counted, not fatal, so one run reports
# them all; a scratch folder removed at the end. Arguments of the test: the embedora-cli binary
# and the fixtures folder.
set -uo pipefail
cli=$1 fixtures=$2
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
