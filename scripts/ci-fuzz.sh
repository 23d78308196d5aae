#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz, replays their seed corpora and regression inputs
# (ctest), then fuzzes each for FUZZ_SECONDS (default 30). A crash or broken property fails the
# stage; its input is kept in the build directory's fuzz-artifacts folder.
source "$(dirname "$0")/ci-common.sh"
ci_install clang-14 libfuzzer-14-dev
build=${BUILD_DIR:-build-ci-fuzz}
seconds=${FUZZ_SECONDS:-30}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DEMBEDORA_WERROR=ON \
    -DCMAKE_CXX_COMPILER=clang++-14 -DEMBEDORA_FUZZ=ON
cmake --build "$build" --parallel "$jobs" --target embedora_fuzzers
QT_QPA_PLATFORM=offscreen ctest --test-dir "$build" --output-on-failure -L fuzz

# Full paths: a target may work in a folder of its own (fuzz_svg, whose seeds name a pipe there).
artifacts=$(realpath -m "$build/fuzz-artifacts")
mkdir -p "$artifacts"
failed=()
while read -r name exe corpus; do
    work=$(realpath -m "$build/fuzz-corpus/$name")
    mkdir -p "$work"
    log=$build/fuzz-$name.log
    echo "-- fuzzing $name for ${seconds}s"
    if QT_QPA_PLATFORM=offscreen "$exe" -max_total_time="$seconds" -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/$name-" \
        "$work" "$corpus" </dev/null >"$log" 2>&1; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
        echo "$name: ok, $runs runs, $(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | grep -oE 'cov: [0-9]+ ft: [0-9]+')"
    else
        echo "$name: FAILED" >&2
        tail -n 40 "$log" >&2
        failed+=("$name")
    fi
done <"$build/fuzz-targets.txt"
if ((${#failed[@]})); then
    echo "fuzz targets failed: ${failed[*]} (inputs in $artifacts)" >&2
    exit 1
fi
echo "fuzzing: all targets clean"
