# Shared by the scripts/ci-*.sh stages; sourced, not run.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
jobs=$(nproc)

# Installs the Debian packages a CI stage needs on top of scripts/deps.sh, asking apt (after an
# update) only when one is missing.
ci_install() {
    ./scripts/deps.sh
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$p")
    done
    if ((${#missing[@]})); then
        local sudo_cmd=()
        [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
        export DEBIAN_FRONTEND=noninteractive
        "${sudo_cmd[@]}" apt-get update -q
        "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
    fi
}

# Names of the tests that the given directories under tests/ register in build directory $1.
ci_test_names() {
    local build=$1 dir
    shift
    for dir in "$@"; do
        [ -d "$build/tests/$dir" ] || continue
        ctest --test-dir "$build/tests/$dir" -N | sed -n 's/^ *Test *#[0-9]*: *//p'
    done
}

# Runs ctest in build directory $1 on exactly the named tests (the rest of the arguments).
ci_ctest() {
    local build=$1
    shift
    local pattern
    pattern="^($(printf '%s|' "$@" | sed 's/|$//'))\$"
    QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --output-on-failure --parallel "$jobs" \
        -R "$pattern"
}
