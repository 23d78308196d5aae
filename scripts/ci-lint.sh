#!/usr/bin/env bash
# Lint: clang-tidy with the checks and exceptions of .clang-tidy, and clazy at levels 0 and 1,
# over every source file of ours in one clang build's compile_commands.json. Nothing is
# compiled beyond the generated moc/uic code the sources include. Any finding fails the stage:
# the tree is kept at none, so a failure is always a new one. Each file is checked by one
# process, as many at once as there are cores.
source "$(dirname "$0")/ci-common.sh"
ci_install clang-14 clang-tidy-14 clazy
build=${BUILD_DIR:-build-ci-lint}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEMBEDORA_WERROR=ON \
    -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_GLOBAL_AUTOGEN_TARGET=ON >/dev/null
cmake --build "$build" --target autogen >/dev/null

# Our translation units: src, tests, bench and doc; not the generated ones (moc, uic and rcc
# output, all in the build folder, which may sit inside the source tree).
mapfile -t files < <(python3 - "$build/compile_commands.json" "$PWD" <<'EOF'
import json, os, sys
root = sys.argv[2] + "/"
build = os.path.realpath(os.path.dirname(sys.argv[1])) + "/"
seen = set()
for entry in json.load(open(sys.argv[1])):
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    if path.startswith(root) and not path.startswith(build) and path not in seen:
        seen.add(path)
        print(path)
EOF
)
((${#files[@]})) || { echo "no sources in $build/compile_commands.json" >&2; exit 1; }
echo "lint: ${#files[@]} files, $jobs at a time"

logs=$build/lint
rm -rf "$logs"
mkdir -p "$logs"
export build logs
# Findings of both tools, or a tool that fails to run, leave a non-empty log for the file.
lint_one() {
    local file=$1 log
    log=$logs/$(echo "${file#"$PWD"/}" | tr / _).log
    # The header filter named from the root, as the moc code tests include sits in the build
    # folder's own tests/.
    clang-tidy-14 -p "$build" --quiet --header-filter="^$PWD/(src|tests|bench|doc)/" "$file" \
        >"$log.tidy" 2>&1 ||
        cat "$log.tidy" >>"$log"
    # Level 0 and 1 checks, our headers included, Qt's and the generated ones not. Exceptions:
    #  non-pod-global-static, in tests only: doctest registers each TEST_CASE through a global
    #   object, and a test's fixed inputs may be global strings; start-up cost is no matter there.
    local checks=level0,level1
    if [[ $file == "$PWD"/tests/* ]]; then
        checks+=,no-non-pod-global-static
    fi
    clazy-standalone -p "$build" --checks="$checks" --header-filter="$PWD/(src|tests|bench|doc)/" \
        --ignore-dirs="$build" --extra-arg=-Wno-unknown-warning-option "$file" >"$log.clazy" 2>&1
    if grep -q 'warning:\|error:' "$log.clazy"; then
        cat "$log.clazy" >>"$log"
    fi
    rm -f "$log.tidy" "$log.clazy"
}
export -f lint_one
printf '%s\n' "${files[@]}" | xargs -P "$jobs" -I{} bash -c 'lint_one "$1"' _ {}

mapfile -t failed < <(find "$logs" -name '*.log' -size +0 | sort)
if ((${#failed[@]})); then
    cat "${failed[@]}" >&2
    echo "lint: findings in ${#failed[@]} files (logs in $logs)" >&2
    exit 1
fi
echo "lint: no findings"
