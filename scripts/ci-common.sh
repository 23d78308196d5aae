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

# ctest's label filter for exactly the given labels.
ci_label_regex() {
    printf '^(%s)$' "$(IFS='|'; echo "$*")"
}

# Names of the tests in build directory $1 labelled with any of the other arguments.
ci_test_names() {
    local build=$1
    shift
    ctest --test-dir "$build" -N -L "$(ci_label_regex "$@")" | sed -n 's/^ *Test *#[0-9]*: *//p'
}

# The build targets of the programs those tests run (see tests/CMakeLists.txt).
ci_test_targets() {
    shift
    printf 'embedora_tests_%s\n' "$@"
}

# Runs ctest in build directory $1 on the tests labelled with any of the other arguments.
ci_ctest() {
    local build=$1
    shift
    QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --output-on-failure --no-tests=error \
        --parallel "$jobs" -L "$(ci_label_regex "$@")"
}
