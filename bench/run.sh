#!/usr/bin/env bash
# Benchmarks of the engine, side by side with peer tools. Not part of the tests.
#
# Installs what it needs (Debian packages; npm peers into bench/out/peers, never into the
# project), builds a Release build with the benchmarks in its own folder, makes the corpus once
# (bench/corpus) and prints, for every row, the median wall time and peak memory of each tool over
# several runs and the ratio to the row's reference peer.
#
# Settings (environment):
#   RUNS=5                runs per tool (median reported); default 3
#   ROWS="codecs b64"     only these rows: css css-photos css-stdout page page-photos growth
#                         css-cached large b64-encode b64-decode flatten codecs startup
#                         optimize-png optimize-screens optimize-jpeg optimize-svg svg-uri
#   BENCH_BUILD_DIR=...   the build folder; default build-bench
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bench=$root/bench
out=$bench/out
corpus=$bench/corpus
peers=$out/peers
build=${BENCH_BUILD_DIR:-$root/build-bench}
runs=${RUNS:-3}
rows=${ROWS:-css css-photos css-stdout page page-photos growth css-cached large b64-encode b64-decode flatten codecs startup gui-export optimize-png optimize-screens optimize-jpeg optimize-svg svg-uri}
color='#336699'
python=/usr/bin/python3

log() { printf '== %s\n' "$*" >&2; }

# set -e ends the run at the first failure; say where, so a stop is never silent.
step="start"
trap 'status=$?; ((status == 0)) || log "FAILED (exit status $status) in step: $step"' EXIT
wants() { [[ " $rows " == *" $1 "* ]]; }

# ---------------------------------------------------------------------------------------------
# Tools

install_packages() {
    "$root/scripts/deps.sh"
    # adwaita-icon-theme: the real icon theme of the svg-uri row.
    local wanted=(libbenchmark-dev time coreutils openssl imagemagick python3-pil python3 optipng
        libjpeg-turbo-progs adwaita-icon-theme)
    command -v node >/dev/null || wanted+=(nodejs)
    command -v npm >/dev/null || wanted+=(npm)
    local missing=()
    for p in "${wanted[@]}"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
            missing+=("$p")
    done
    if ((${#missing[@]})); then
        log "installing ${missing[*]}"
        local sudo_cmd=()
        [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
        export DEBIAN_FRONTEND=noninteractive
        "${sudo_cmd[@]}" apt-get update -q
        "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
    fi
}

install_peers() {
    mkdir -p "$peers"
    [ -f "$peers/package.json" ] || echo '{"name": "embedora-bench-peers", "private": true}' \
        >"$peers/package.json"
    local need=()
    for p in datauri@4 datauri-cli@4 postcss@8 postcss-assets@6 svgo@3 mini-svg-data-uri@1; do
        [ -d "$peers/node_modules/${p%@*}" ] || need+=("$p")
    done
    if ((${#need[@]})); then
        log "npm peers: ${need[*]}"
        (cd "$peers" && npm install --no-audit --no-fund --loglevel=error "${need[@]}")
    fi
    # sharp brings its own libvips as an npm package; the row goes on without it if that fails.
    if [ ! -d "$peers/node_modules/sharp" ]; then
        (cd "$peers" && npm install --no-audit --no-fund --loglevel=error sharp) ||
            log "sharp could not be installed; its column stays empty"
    fi
    export NODE_PATH=$peers/node_modules
}

build_all() {
    step="configure the Release build in $build"
    log "Release build in $build"
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DEMBEDORA_BENCH=ON \
        -DEMBEDORA_TEST_HOOKS=ON -DEMBEDORA_WERROR=OFF >"$out/configure.log" 2>&1 ||
        show_log "$out/configure.log"
    local targets=(embedora-cli codecs_bench floor make_corpus)
    { wants startup || wants gui-export; } && targets+=(embedora gui_bench)
    step="build ${targets[*]} in $build"
    cmake --build "$build" --target "${targets[@]}" --parallel "$(nproc)" >"$out/build.log" 2>&1 ||
        show_log "$out/build.log"
    cli=$build/src/cli/embedora-cli
}

# show_log LOG: what a failed configure or build said, without the progress lines, then the
# failure (the exit trap names the step).
show_log() {
    grep -v '^\[[0-9]*/[0-9]*\] ' "$1" >&2 || true
    log "full output in $1"
    return 1
}

make_corpus() {
    local stamp
    stamp=$(sha1sum "$bench/make_corpus.cpp" | cut -c1-40)
    if [ "$(cat "$corpus/.stamp" 2>/dev/null)" != "$stamp" ]; then
        log "making the corpus in $corpus (once)"
        rm -rf "$corpus"
        "$build/bench/make_corpus" "$corpus"
        echo "$stamp" >"$corpus/.stamp"
    fi
    images=("$corpus"/images/*)
    if { wants css-photos || wants page-photos; } &&
        [ "$(cat "$corpus/photos/.stamp" 2>/dev/null)" != "$stamp" ]; then
        log "making the photos corpus in $corpus/photos (once)"
        rm -rf "$corpus/photos"
        "$build/bench/make_corpus" "$corpus" --photos
        echo "$stamp" >"$corpus/photos/.stamp"
    fi
    photos=("$corpus"/photos/*)
    if [ "$(cat "$corpus/svgs/.stamp" 2>/dev/null)" != "$stamp" ]; then
        rm -rf "$corpus/svgs"
        "$build/bench/make_corpus" "$corpus" --svgs
        echo "$stamp" >"$corpus/svgs/.stamp"
    fi
    if wants optimize-screens && [ "$(cat "$corpus/screens/.stamp" 2>/dev/null)" != "$stamp" ]; then
        rm -rf "$corpus/screens"
        "$build/bench/make_corpus" "$corpus" --screens
        echo "$stamp" >"$corpus/screens/.stamp"
    fi
    if wants large && [ "$(cat "$corpus/large/.stamp" 2>/dev/null)" != "$stamp" ]; then
        log "making the large photos in $corpus/large (once)"
        rm -rf "$corpus/large"
        "$build/bench/make_corpus" "$corpus" --large
        echo "$stamp" >"$corpus/large/.stamp"
    fi
}

# ---------------------------------------------------------------------------------------------
# Measuring

# Results: one line per tool: row, tool, median seconds, peak MiB, note, median CPU seconds.
results=$out/results.tsv
declare -A seconds peak cpu

# run_tool ROW TOOL CMD...: one timed run of CMD (output removed and the disk synced first),
# appending its wall time and peak memory to the tool's lists. A failed run marks the tool.
run_tool() {
    local row=$1 tool=$2
    shift 2
    local key="$row|$tool"
    [ "${seconds[$key]:-}" = failed ] && return
    rm -f "$out"/run-*
    sync
    if /usr/bin/time -v -o "$out/time.txt" "$@" >"$out/stdout.txt" 2>"$out/stderr.txt"; then
        local wall rss used
        used=$(awk -F': ' '/User time|System time/ { s += $2 } END { print s }' "$out/time.txt")
        wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {
            n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s }' \
            "$out/time.txt")
        rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$out/time.txt")
        seconds[$key]+="$wall "
        peak[$key]+="$rss "
        cpu[$key]+="$used "
    else
        seconds[$key]="failed"
        log "$tool failed: $(tail -n 3 "$out/stderr.txt" | tr '\n' ' ')"
    fi
}

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{ v[NR] = $1 } END {
    if (NR == 0) print "-"; else if (NR % 2) print v[(NR + 1) / 2];
    else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
maximum() { tr ' ' '\n' | grep -v '^$' | sort -g | tail -n 1; }

# record ROW TOOL [NOTE]: the tool's median time and peak memory (MiB) into the results.
record() {
    local key="$1|$2" t m c
    if [ "${seconds[$key]:-failed}" = failed ]; then
        printf '%s\t%s\tfailed\t-\t%s\t-\n' "$1" "$2" "${3:-}" >>"$results"
        return
    fi
    t=$(median <<<"${seconds[$key]}")
    m=$(maximum <<<"${peak[$key]}")
    c=$(median <<<"${cpu[$key]}")
    printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$1" "$2" "$t" "$(awk -v k="$m" 'BEGIN { printf "%.1f", k / 1024 }')" \
        "${3:-}" "$c" >>"$results"
}

pending() { printf '%s\t%s\tpending\t-\t%s\t-\n' "$1" "$2" "$3" >>"$results"; }

# The median of a recorded tool, for ratios.
median_of() { awk -F'\t' -v r="$1" -v t="$2" '$1 == r && $2 == t { print $3 }' "$results"; }
cpu_of() { awk -F'\t' -v r="$1" -v t="$2" '$1 == r && $2 == t { print $6 }' "$results"; }
peak_of() { awk -F'\t' -v r="$1" -v t="$2" '$1 == r && $2 == t { print $4 }' "$results"; }

# verdict ROW TEXT: a line under the row's tools with its ratios and targets.
verdict() { printf '%s\t=> verdict\t\t\t%s\t\n' "$1" "$2" >>"$results"; }

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a + 0 > 0 && b + 0 > 0) printf "%.2f", a / b; else print "-" }'; }
at_most() { awk -v a="$1" -v b="$2" 'BEGIN { print (a != "-" && a + 0 <= b + 0) ? "met" : "MISSED" }'; }
at_least() { awk -v a="$1" -v b="$2" 'BEGIN { print (a != "-" && a + 0 >= b + 0) ? "met" : "MISSED" }'; }

has_command() { "$cli" --help 2>/dev/null | grep -q "embedora-cli $1 "; }

warm() { cat "$@" >/dev/null; }

# ---------------------------------------------------------------------------------------------
# Rows

# The machine's load averages (1, 5, 15 minutes), for the verdict lines: other work on the
# machine stretches wall times far more than CPU times.
load() { cut -d' ' -f1-3 /proc/loadavg; }

# css_row ROW BUSY_TARGET PER_FILE_PEER FILES...: the style sheet of FILES by us and the peers.
# BUSY_TARGET: the least CPU/wall ours must reach ("-": none); PER_FILE_PEER: yes to run
# datauri-cli once a file too (a process a picture: far too slow for thousands of icons).
css_row() {
    local row=$1 busy_target=$2 per_file=$3
    shift 3
    local files=("$@")
    if ! has_command css; then
        pending "$row" "embedora-cli css" "the css sub-command is not there yet"
        return
    fi
    log "$row"
    local load_before
    load_before=$(load)
    warm "${files[@]}"
    for ((r = 0; r < runs; r++)); do
        run_tool "$row" "embedora-cli css" "$cli" css "${files[@]}" -o "$out/run-ours.css"
        run_tool "$row" "datauri API" node "$bench/peers/peers.js" css-datauri "$out/run-datauri.css" "${files[@]}"
        run_tool "$row" "postcss-assets" node "$bench/peers/peers.js" css-postcss-assets "$out/run-pa.css" "${files[@]}"
        run_tool "$row" "Pillow size + base64" "$python" "$bench/peers/peers.py" css-pillow "$out/run-pil.css" "${files[@]}"
        run_tool "$row" "Pillow decode + base64" "$python" "$bench/peers/peers.py" css-pillow-decode "$out/run-pild.css" "${files[@]}"
        run_tool "$row" "floor (1 thread)" "$build/bench/floor" -o "$out/run-floor.txt" "${files[@]}"
    done
    local peers_run=("datauri API" "postcss-assets" "Pillow size + base64" "Pillow decode + base64")
    if [ "$per_file" = yes ]; then
        # One process per picture, as a build script calling the command line tool would.
        local cli_loop='for f in "$@"; do "$0" "$f" --css --width --height; done > "'$out'/run-cli.css"'
        for ((r = 0; r < runs; r++)); do
            run_tool "$row" "datauri-cli per file" bash -c "$cli_loop" "$peers/node_modules/.bin/datauri" "${files[@]}"
        done
        peers_run+=("datauri-cli per file")
    fi
    record "$row" "embedora-cli css"
    record "$row" "floor (1 thread)" "read, CRC and inflate (libdeflate) every PNG, Base64, write"
    local fastest="" best=""
    for tool in "${peers_run[@]}"; do
        record "$row" "$tool"
        local t
        t=$(median_of "$row" "$tool")
        if [ "$t" != failed ] && { [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; }; then
            best=$t
            fastest=$tool
        fi
    done
    local ours ratio_value memory pillow="Pillow size + base64" busy busy_verdict=""
    ours=$(median_of "$row" "embedora-cli css")
    ratio_value=$(ratio "$ours" "$best")
    memory=$(peak_of "$row" "embedora-cli css")
    # The floor: the same reading, checking and Base64 on one thread, and no more.
    local floor="floor (1 thread)" floor_cpu floor_cpu_ratio floor_wall_ratio floor_peak_ratio
    floor_cpu=$(cpu_of "$row" "$floor")
    floor_cpu_ratio=$(ratio "$(cpu_of "$row" "embedora-cli css")" "$floor_cpu")
    floor_wall_ratio=$(ratio "$ours" "$floor_cpu")
    floor_peak_ratio=$(ratio "$memory" "$(peak_of "$row" "$floor")")
    # Pillow's size comes from the header alone; the peer that checks as we do decodes it all.
    local decoding="Pillow decode + base64" decode_ratio
    decode_ratio=$(ratio "$ours" "$(median_of "$row" "$decoding")")

    # CPU time over wall time: 2.00 is two cores busy all the way.
    busy=$(ratio "$(cpu_of "$row" "embedora-cli css")" "$ours")
    [ "$busy_target" != - ] && busy_verdict=" (target >= $busy_target: $(at_least "$busy" "$busy_target"))"
    verdict "$row" "to the floor: CPU ratio $floor_cpu_ratio (target <= 0.90: $(at_most "$floor_cpu_ratio" 0.90)); wall over the floor's CPU $floor_wall_ratio (target <= 0.50: $(at_most "$floor_wall_ratio" 0.50)); peak $memory MiB, ratio $floor_peak_ratio (target <= 1.00: $(at_most "$floor_peak_ratio" 1.00)); to $decoding, the same work: wall ratio $decode_ratio (target <= 0.25: $(at_most "$decode_ratio" 0.25)), CPU $(ratio "$(cpu_of "$row" "embedora-cli css")" "$(cpu_of "$row" "$decoding")"); to $pillow: wall $(ratio "$ours" "$(median_of "$row" "$pillow")"), CPU $(ratio "$(cpu_of "$row" "embedora-cli css")" "$(cpu_of "$row" "$pillow")"), peak $(ratio "$memory" "$(peak_of "$row" "$pillow")"); CPU/wall $busy$busy_verdict; ratio $ratio_value to the fastest peer ($fastest); load $load_before -> $(load)"
}

row_css() { css_row "css (${#images[@]} images)" - yes "${images[@]}"; }
row_css_photos() { css_row "css photos (${#photos[@]} pictures)" 1.6 no "${photos[@]}"; }

# The style sheet to standard output instead of a file: the same wall time and memory.
row_css_stdout() {
    local row="css to standard output"
    log "$row"
    warm "${images[@]}"
    for ((r = 0; r < runs; r++)); do
        run_tool "$row" "embedora-cli css -o file" "$cli" css "${images[@]}" -o "$out/run-ours.css"
        run_tool "$row" "embedora-cli css > file" sh -c '"$0" css "$@" > "'$out'/run-stdout.css"' "$cli" "${images[@]}"
    done
    record "$row" "embedora-cli css -o file"
    record "$row" "embedora-cli css > file"
    local to_file to_stdout wall_ratio peak_file peak_stdout
    to_file=$(median_of "$row" "embedora-cli css -o file")
    to_stdout=$(median_of "$row" "embedora-cli css > file")
    wall_ratio=$(ratio "$to_stdout" "$to_file")
    peak_file=$(peak_of "$row" "embedora-cli css -o file")
    peak_stdout=$(peak_of "$row" "embedora-cli css > file")
    verdict "$row" "wall ratio $wall_ratio to -o (target <= 1.10: $(at_most "$wall_ratio" 1.10)); peak $peak_stdout MiB against $peak_file MiB (target <= 118.9: $(at_most "$peak_stdout" 118.9))"
}

# The gallery page over a corpus, against the style sheet of the same run.
page_row() {
    local row=$1
    shift
    local files=("$@") load_before
    log "$row"
    load_before=$(load)
    warm "${files[@]}"
    for ((r = 0; r < runs; r++)); do
        run_tool "$row" "embedora-cli css" "$cli" css "${files[@]}" -o "$out/run-ours.css"
        run_tool "$row" "embedora-cli page" "$cli" page "${files[@]}" -o "$out/run-ours.html"
    done
    record "$row" "embedora-cli css"
    record "$row" "embedora-cli page"
    local page_ratio busy
    page_ratio=$(ratio "$(median_of "$row" "embedora-cli page")" "$(median_of "$row" "embedora-cli css")")
    busy=$(ratio "$(cpu_of "$row" "embedora-cli page")" "$(median_of "$row" "embedora-cli page")")
    verdict "$row" "ratio $page_ratio to css (target <= 1.10: $(at_most "$page_ratio" 1.10)); CPU/wall $busy; peak $(peak_of "$row" "embedora-cli page") MiB; load $load_before -> $(load)"
}

row_page() { page_row "page (${#images[@]} images)" "${images[@]}"; }
row_page_photos() { page_row "page photos (${#photos[@]} pictures)" "${photos[@]}"; }

# The style sheet of 50, 200, 800 and 3200 pictures, the corpus repeated (links under other
# names): the time a picture and the peak memory should not grow with the list.
row_growth() {
    local row="growth (css)" counts=(50 200 800 3200) n i load_before
    log "$row"
    load_before=$(load)
    rm -rf "$out/growth"
    mkdir -p "$out/growth"
    for ((i = 0; i < 3200; i++)); do
        local source=${images[i % ${#images[@]}]}
        ln -s "$source" "$out/growth/$(printf '%04d' "$i")-$(basename "$source")"
    done
    local all=("$out"/growth/*)
    warm "${images[@]}"
    for n in "${counts[@]}"; do
        for ((r = 0; r < runs; r++)); do
            run_tool "$row" "embedora-cli css, $n pictures" "$cli" css "${all[@]:0:n}" -o "$out/run-growth.css"
        done
        record "$row" "embedora-cli css, $n pictures"
    done
    rm -rf "$out/growth"
    local per="" peaks="" t
    for n in "${counts[@]}"; do
        t=$(median_of "$row" "embedora-cli css, $n pictures")
        per+="$n: $(awk -v t="$t" -v n="$n" 'BEGIN { printf "%.2f", t * 1000 / n }') ms, "
    done
    local spread memory_spread
    # From 200 up: the slowest time a picture over the fastest, the largest peak over the smallest.
    spread=$(for n in 200 800 3200; do median_of "$row" "embedora-cli css, $n pictures" | awk -v n="$n" '{ print $1 / n }'; done |
        sort -g | awk '{ v[NR] = $1 } END { if (v[1] > 0) printf "%.2f", v[NR] / v[1]; else print "-" }')
    memory_spread=$(for n in 200 800 3200; do peak_of "$row" "embedora-cli css, $n pictures"; done |
        sort -g | awk '{ v[NR] = $1 } END { if (v[1] > 0) printf "%.2f", v[NR] / v[1]; else print "-" }')
    verdict "$row" "time a picture ${per%, }; from 200 up, slowest over fastest $spread (target <= 1.10: $(at_most "$spread" 1.10)); peak largest over smallest $memory_spread (target <= 1.10: $(at_most "$memory_spread" 1.10)); load $load_before -> $(load)"
}

# The style sheet with --cache over a copy of the corpus: a run without the cache, the run that
# fills it, then one image touched, then nothing changed. The targets are to the run without it.
row_css_cached() {
    local row="css-cached (200 images)" copy=$out/cached-images cache=$out/cache
    # Kept between runs as a build tool keeps its target (run_tool removes only run-*).
    local kept=$out/kept.css first=$out/first-image
    log "$row"
    rm -rf "$copy"
    cp -r "$corpus/images" "$copy"
    local copies=("$copy"/*)
    warm "${copies[@]}"
    cp -p "${copies[0]}" "$first"
    for ((r = 0; r < runs; r++)); do
        rm -rf "$cache" "$kept"
        run_tool "$row" "no cache" "$cli" css "${copies[@]}" -o "$out/run-plain.css"
        run_tool "$row" "filling the cache" "$cli" css "${copies[@]}" -o "$out/run-fill.css" --cache "$cache"
        touch "${copies[0]}"
        run_tool "$row" "one image touched, output removed" "$cli" css "${copies[@]}" -o "$out/run-touched.css" --cache "$cache"
        run_tool "$row" "nothing changed, output removed" "$cli" css "${copies[@]}" -o "$out/run-same.css" --cache "$cache"
        # As under Make: the output of the last run is still there.
        "$cli" css "${copies[@]}" -o "$kept" --cache "$cache"
        touch "${copies[0]}"
        run_tool "$row" "one image touched" "$cli" css "${copies[@]}" -o "$kept" --cache "$cache"
        run_tool "$row" "nothing changed" "$cli" css "${copies[@]}" -o "$kept" --cache "$cache"
        # A real edit: another GIF in the first one's place.
        cp "${copies[1]}" "${copies[0]}"
        run_tool "$row" "one image's bytes changed" "$cli" css "${copies[@]}" -o "$kept" --cache "$cache"
        cp -p "$first" "${copies[0]}"
        # The floor of any run: the program's start, loading its libraries.
        run_tool "$row" "process start (--version)" "$cli" --version
    done
    local tools=("no cache" "filling the cache" "one image touched, output removed"
        "nothing changed, output removed" "one image touched" "nothing changed"
        "one image's bytes changed" "process start (--version)")
    local tool
    for tool in "${tools[@]}"; do
        record "$row" "$tool"
    done
    local same=yes
    "$cli" css "${copies[@]}" -o "$out/check-plain.css"
    "$cli" css "${copies[@]}" -o "$out/check-cached.css" --cache "$cache"
    cmp -s "$out/check-plain.css" "$out/check-cached.css" || same=NO
    # The output left in place is the one a run without the cache writes.
    "$cli" css "${copies[@]}" -o "$kept" --cache "$cache"
    cmp -s "$out/check-plain.css" "$kept" || same=NO
    rm -rf "$copy" "$cache" "$kept" "$first" "$out"/check-*.css
    local full
    full=$(median_of "$row" "no cache")
    cached_ratio() { ratio "$(median_of "$row" "$1")" "$full"; }
    local touched unchanged
    touched=$(cached_ratio "one image touched")
    unchanged=$(cached_ratio "nothing changed")
    verdict "$row" "output in place: one image touched: ratio $touched to no cache (target <= 0.10: $(at_most "$touched" 0.10)); nothing changed: ratio $unchanged (target <= 0.05: $(at_most "$unchanged" 0.05)); one image's bytes changed: ratio $(cached_ratio "one image's bytes changed"); output removed: one image touched $(cached_ratio "one image touched, output removed"), nothing changed $(cached_ratio "nothing changed, output removed"); filling: ratio $(cached_ratio "filling the cache"); process start: ratio $(cached_ratio "process start (--version)"); byte-identical: $same; load $(load)"
}

# Camera-sized photos, one style sheet each: accepted, within the memory targets.
row_large() {
    local row="large photos"
    log "$row"
    local photo name
    for photo in "$corpus"/large/*.jpg "$corpus"/large/*.png; do
        name=$(basename "$photo")
        warm "$photo"
        for ((r = 0; r < runs; r++)); do
            run_tool "$row" "css $name" "$cli" css "$photo" -o "$out/run-large.css"
        done
        record "$row" "css $name"
        local memory limit accepted=yes
        memory=$(peak_of "$row" "css $name")
        [ "$(median_of "$row" "css $name")" = failed ] && accepted=NO
        if [[ $name == *.png ]]; then
            # 1.2 x the decoded picture: 8 bytes a pixel for 16-bit RGBA.
            limit=$("$python" -c 'import sys; from PIL import Image; i = Image.open(sys.argv[1]); print(f"{1.2 * i.size[0] * i.size[1] * 8 / 2**20:.1f}")' "$photo")
        else
            limit=90
        fi
        verdict "$row" "$name: accepted: $accepted; peak $memory MiB (target <= $limit: $(at_most "$memory" "$limit")); load $(load)"
    done
}

row_b64_encode() {
    local row="b64-encode 1 GiB" src=$corpus/random-1GiB.bin
    log "$row"
    warm "$src"
    for ((r = 0; r < runs; r++)); do
        run_tool "$row" "embedora-cli b64-encode" "$cli" b64-encode "$src" -o "$out/run-ours.b64"
        run_tool "$row" "coreutils base64 -w 51" sh -c 'base64 -w 51 "$1" > "$2"' sh "$src" "$out/run-cu.b64"
        run_tool "$row" "coreutils + sed (CR LF)" sh -c 'base64 -w 51 "$1" | sed "s/\$/\r/" > "$2"' sh "$src" "$out/run-sed.b64"
        run_tool "$row" "python" "$python" "$bench/peers/peers.py" b64-encode "$src" "$out/run-py.b64"
        run_tool "$row" "node" node "$bench/peers/peers.js" b64-encode "$src" "$out/run-node.b64"
    done
    # Ours must give the corpus text byte for byte, and the same characters as coreutils.
    "$cli" b64-encode "$src" -o "$out/check.b64"
    local same=yes
    cmp -s "$out/check.b64" "$corpus/random-1GiB.b64" || same=NO
    base64 -w 51 "$src" | cmp -s - <(tr -d '\r' <"$out/check.b64") || same=NO
    rm -f "$out/check.b64"
    for tool in "embedora-cli b64-encode" "coreutils base64 -w 51" "coreutils + sed (CR LF)" python node; do
        record "$row" "$tool"
    done
    local ours ratio_value cpu_ratio memory
    ours=$(median_of "$row" "embedora-cli b64-encode")
    ratio_value=$(ratio "$ours" "$(median_of "$row" "coreutils base64 -w 51")")
    cpu_ratio=$(ratio "$(cpu_of "$row" "embedora-cli b64-encode")" "$(cpu_of "$row" "coreutils base64 -w 51")")
    memory=$(peak_of "$row" "embedora-cli b64-encode")
    verdict "$row" "ratio $ratio_value to coreutils (target <= 0.40: $(at_most "$ratio_value" 0.40); CPU time ratio $cpu_ratio); peak $memory MiB (target <= 64: $(at_most "$memory" 64)); output as coreutils: $same"
}

row_b64_decode() {
    local row="b64-decode 1 GiB" src=$corpus/random-1GiB.b64
    log "$row"
    warm "$src"
    local ok_ours=yes ok_cu=yes ok_ssl=yes
    for ((r = 0; r < runs; r++)); do
        run_tool "$row" "embedora-cli b64-decode" "$cli" b64-decode "$src" -o "$out/run-ours.bin"
        cmp -s "$out/run-ours.bin" "$corpus/random-1GiB.bin" || ok_ours=NO
        run_tool "$row" "coreutils base64 -di" sh -c 'base64 -di "$1" > "$2"' sh "$src" "$out/run-cu.bin"
        cmp -s "$out/run-cu.bin" "$corpus/random-1GiB.bin" || ok_cu=NO
        run_tool "$row" "openssl base64 -d" openssl base64 -d -in "$src" -out "$out/run-ssl.bin"
        cmp -s "$out/run-ssl.bin" "$corpus/random-1GiB.bin" || ok_ssl=NO
    done
    record "$row" "embedora-cli b64-decode" "bytes right: $ok_ours"
    record "$row" "coreutils base64 -di" "bytes right: $ok_cu"
    record "$row" "openssl base64 -d" "bytes right: $ok_ssl"
    local ours ratio_value cpu_ratio memory
    ours=$(median_of "$row" "embedora-cli b64-decode")
    ratio_value=$(ratio "$ours" "$(median_of "$row" "coreutils base64 -di")")
    cpu_ratio=$(ratio "$(cpu_of "$row" "embedora-cli b64-decode")" "$(cpu_of "$row" "coreutils base64 -di")")
    memory=$(peak_of "$row" "embedora-cli b64-decode")
    verdict "$row" "ratio $ratio_value to coreutils (target <= 0.15: $(at_most "$ratio_value" 0.15); CPU time ratio $cpu_ratio); peak $memory MiB (target <= 64: $(at_most "$memory" 64))"
}

# Bytes of the PNG inside the one data URI of a style sheet.
embedded_png_bytes() { grep -o 'base64,[^"]*' "$1" | cut -c8- | base64 -d | wc -c; }

row_flatten() {
    local row="flatten 4000x3000 RGBA" src=$corpus/photo-4000x3000-rgba.png
    if ! has_command css || ! "$cli" --help | grep -q -- '--png-background'; then
        pending "$row" "embedora-cli css --png-background" "flattening is not in the CLI yet"
        return
    fi
    log "$row"
    warm "$src"
    local have_sharp=no
    [ -d "$peers/node_modules/sharp" ] && have_sharp=yes
    local ours_bytes="" im_bytes="" pil_bytes="" sharp_bytes=""
    for ((r = 0; r < runs; r++)); do
        # The engine flattens on the way into a style sheet; the PNG is taken back out of it.
        run_tool "$row" "embedora-cli (css --png-background)" "$cli" css --png-background "$color" "$src" -o "$out/run-ours.css"
        [ -f "$out/run-ours.css" ] && ours_bytes=$(embedded_png_bytes "$out/run-ours.css")
        run_tool "$row" "ImageMagick convert -flatten" /usr/bin/convert "$src" -background "$color" -flatten -alpha off "PNG24:$out/run-im.png"
        [ -f "$out/run-im.png" ] && im_bytes=$(stat -c %s "$out/run-im.png")
        run_tool "$row" "Pillow" "$python" "$bench/peers/peers.py" flatten-pillow "$src" "$color" "$out/run-pil.png"
        [ -f "$out/run-pil.png" ] && pil_bytes=$(stat -c %s "$out/run-pil.png")
        if [ "$have_sharp" = yes ]; then
            run_tool "$row" "sharp" node "$bench/peers/peers.js" flatten-sharp "$src" "$color" "$out/run-sharp.png"
            [ -f "$out/run-sharp.png" ] && sharp_bytes=$(stat -c %s "$out/run-sharp.png")
        fi
    done
    record "$row" "embedora-cli (css --png-background)" "PNG $ours_bytes bytes (with the style sheet around it)"
    record "$row" "ImageMagick convert -flatten" "PNG $im_bytes bytes"
    record "$row" "Pillow" "PNG $pil_bytes bytes"
    [ "$have_sharp" = yes ] && record "$row" "sharp" "PNG $sharp_bytes bytes"
    local ours ratio_value size_ratio
    ours=$(median_of "$row" "embedora-cli (css --png-background)")
    ratio_value=$(ratio "$ours" "$(median_of "$row" "ImageMagick convert -flatten")")
    size_ratio=$(ratio "$ours_bytes" "$im_bytes")
    local cpu_ratio
    cpu_ratio=$(ratio "$(cpu_of "$row" "embedora-cli (css --png-background)")" "$(cpu_of "$row" "ImageMagick convert -flatten")")
    verdict "$row" "ratio $ratio_value to ImageMagick (target <= 0.30: $(at_most "$ratio_value" 0.30); CPU time ratio $cpu_ratio); bytes ratio $size_ratio (target <= 1.05: $(at_most "$size_ratio" 1.05))"
}

# Sum of the sizes of files.
total_bytes() { stat -c %s "$@" | awk '{ s += $1 } END { print s + 0 }'; }

# optimize_row ROW TYPE PEER_NAME PEER_SCRIPT FILES...: css --optimize on FILES against the peer
# (a bash script run with the output folder in $1 and the files after it), both timed; then the
# sheet checked picture by picture and the bytes compared. Sets ours_bytes, peer_bytes, orig_bytes.
optimize_row() {
    local row=$1 type=$2 peer=$3 script=$4
    shift 4
    log "$row ($# files)"
    warm "$@"
    local dest=$out/optimized
    for ((r = 0; r < runs; r++)); do
        run_tool "$row" "embedora-cli css --optimize" "$cli" css --optimize "$@" -o "$out/run-ours.css"
        [ -f "$out/run-ours.css" ] && cp "$out/run-ours.css" "$out/optimized.css"
        rm -rf "$dest" && mkdir -p "$dest"
        run_tool "$row" "$peer" bash -c "$script" _ "$dest" "$@"
    done
    "$python" "$bench/peers/optimize_check.py" "$out/optimized.css" "$@" >"$out/check.txt" || true
    ours_bytes=$(awk -v t="$type" '$1 == t { print $2 }' "$out/check.txt")
    peer_bytes=$(total_bytes "$dest"/*)
    orig_bytes=$(total_bytes "$@")
    local identical
    identical=$(grep -q '^identical:' "$out/check.txt" && echo "all identical" || grep '^different' "$out/check.txt")
    record "$row" "embedora-cli css --optimize" "$ours_bytes bytes of $orig_bytes; pixels: $identical; runs: ${seconds["$row|embedora-cli css --optimize"]:-}"
    record "$row" "$peer" "$peer_bytes bytes; runs: ${seconds["$row|$peer"]:-}"
}

# The time ratio (wall, and CPU in brackets) of ours to the peer.
optimize_times() {
    local row=$1 peer=$2
    printf 'time ratio %s (CPU %s)' \
        "$(ratio "$(median_of "$row" "embedora-cli css --optimize")" "$(median_of "$row" "$peer")")" \
        "$(ratio "$(cpu_of "$row" "embedora-cli css --optimize")" "$(cpu_of "$row" "$peer")")"
}

row_optimize_png() {
    # The large photos (1600x1200 and up) are left out: at those sizes each tool takes minutes.
    local files=() f
    for f in "$corpus"/images/*.png; do
        [[ $(basename "$f") == large-* ]] || files+=("$f")
    done
    local row="optimize-png (corpus PNGs)"
    optimize_row "$row" image/png "optipng -o2" \
        'd=$1; shift; for f; do optipng -o2 -quiet -out "$d/$(basename "$f")" "$f"; done' "${files[@]}"
    local bytes_ratio times
    bytes_ratio=$(ratio "$ours_bytes" "$peer_bytes")
    times=$(optimize_times "$row" "optipng -o2")
    verdict "$row" "bytes ratio $bytes_ratio to optipng -o2 (target <= 1.00: $(at_most "$bytes_ratio" 1.00)); $times (target <= 1.00: $(at_most "${times#time ratio }" 1.00))"
}

# Screen-like PNGs (flat colours, text; 64x64 to 1920x1080), each alone: css --optimize against
# optipng -o2 on the same picture, in time and bytes.
row_optimize_screens() {
    local row="optimize-png (screens, one at a time)" screen name
    log "$row"
    for screen in "$corpus"/screens/*.png; do
        name=$(basename "$screen" .png)
        warm "$screen"
        local ours_png=$out/optimized-$name.png peer_png=$out/optipng-$name.png
        for ((r = 0; r < runs; r++)); do
            run_tool "$row" "$name: embedora-cli css --optimize" "$cli" css --optimize "$screen" -o "$out/run-ours.css"
            [ -f "$out/run-ours.css" ] && grep -o 'base64,[^"]*' "$out/run-ours.css" | cut -c8- | base64 -d >"$ours_png"
            rm -f "$peer_png"
            run_tool "$row" "$name: optipng -o2" optipng -o2 -quiet -out "$peer_png" "$screen"
        done
        local ours_bytes peer_bytes same=NO
        ours_bytes=$(stat -c %s "$ours_png")
        peer_bytes=$(stat -c %s "$peer_png")
        "$python" -c 'import sys; from PIL import Image, ImageChops
a, b = (Image.open(p).convert("RGBA") for p in sys.argv[1:3])
sys.exit(a.size != b.size or ImageChops.difference(a, b).getbbox() is not None)' "$screen" "$ours_png" && same=yes
        record "$row" "$name: embedora-cli css --optimize" "PNG $ours_bytes bytes; pixels as the file's: $same"
        record "$row" "$name: optipng -o2" "PNG $peer_bytes bytes"
        rm -f "$ours_png" "$peer_png"
        local time_ratio bytes_ratio
        time_ratio=$(ratio "$(median_of "$row" "$name: embedora-cli css --optimize")" "$(median_of "$row" "$name: optipng -o2")")
        bytes_ratio=$(ratio "$ours_bytes" "$peer_bytes")
        verdict "$row" "$name: time ratio $time_ratio to optipng -o2 (target <= 1.00: $(at_most "$time_ratio" 1.00)), CPU $(ratio "$(cpu_of "$row" "$name: embedora-cli css --optimize")" "$(cpu_of "$row" "$name: optipng -o2")"); bytes ratio $bytes_ratio (target <= 1.00: $(at_most "$bytes_ratio" 1.00)); load $(load)"
    done
}

row_optimize_jpeg() {
    local row="optimize-jpeg (corpus JPEGs)"
    optimize_row "$row" image/jpeg "jpegtran -optimize -copy none" \
        'd=$1; shift; for f; do jpegtran -optimize -copy none -outfile "$d/$(basename "$f")" "$f"; done' \
        "$corpus"/images/*.jpg
    local bytes_ratio times
    bytes_ratio=$(ratio "$ours_bytes" "$peer_bytes")
    times=$(optimize_times "$row" "jpegtran -optimize -copy none")
    verdict "$row" "bytes ratio $bytes_ratio to jpegtran (target <= 1.00: $(at_most "$bytes_ratio" 1.00)); $times (target <= 1.00: $(at_most "${times#time ratio }" 1.00))"
}

row_optimize_svg() {
    local row="optimize-svg (editor drawings)"
    optimize_row "$row" image/svg+xml "svgo (default preset)" \
        'd=$1; shift; "$NODE_PATH/.bin/svgo" --quiet "$@" -o "${@/#*\//$d/}"' "$corpus"/svgs/*.svg
    local share
    share=$(awk -v o="$orig_bytes" -v a="$ours_bytes" -v p="$peer_bytes" \
        'BEGIN { if (o > p) printf "%.2f", (o - a) / (o - p); else print "-" }')
    verdict "$row" "saved $((orig_bytes - ours_bytes)) bytes, $share of svgo's $((orig_bytes - peer_bytes)) (target >= 0.60: $(at_least "$share" 0.60)); $(optimize_times "$row" "svgo (default preset)")"
}

# SVG data URIs (the default text, no --optimize) of a real icon theme's scalable icons, against
# mini-svg-data-uri on the same files: the bytes of the URIs, and the gallery page of them read
# as XML.
row_svg_uri() {
    local row="svg-uri (Adwaita scalable icons)" icons=()
    mapfile -t icons < <(find /usr/share/icons/Adwaita/scalable -name '*.svg' | LC_ALL=C sort)
    if ((${#icons[@]} == 0)); then
        pending "$row" "embedora-cli css" "no icons in /usr/share/icons/Adwaita/scalable"
        return
    fi
    log "$row (${#icons[@]} icons)"
    warm "${icons[@]}"
    for ((r = 0; r < runs; r++)); do
        run_tool "$row" "embedora-cli css" "$cli" css "${icons[@]}" -o "$out/run-ours.css"
        [ -f "$out/run-ours.css" ] && cp "$out/run-ours.css" "$out/svg-ours.css"
        run_tool "$row" "mini-svg-data-uri" node "$bench/peers/peers.js" svg-mini "$out/run-mini.txt" "${icons[@]}"
        [ -f "$out/run-mini.txt" ] && cp "$out/run-mini.txt" "$out/svg-mini.txt"
    done
    local ours_bytes mini_bytes page_xml=no
    # The data URIs alone: from "data:" to the closing quote of url("..."), or to the line's end.
    ours_bytes=$(grep -o 'data:image/svg+xml,[^"]*' "$out/svg-ours.css" | awk '{ s += length($0) } END { print s + 0 }')
    mini_bytes=$(grep -o 'data:image/svg+xml,.*' "$out/svg-mini.txt" | awk '{ s += length($0) } END { print s + 0 }')
    "$cli" page "${icons[@]}" -o "$out/svg-page.xhtml" 2>/dev/null
    # Well-formed XML, and its style element's text as an HTML parser reads it (raw text up to
    # the first "</style") the same as XML gives it.
    "$python" -c 'import re, sys, xml.dom.minidom
raw = open(sys.argv[1], encoding="utf-8").read()
style = xml.dom.minidom.parseString(raw).getElementsByTagName("style")[0]
as_xml = "".join(n.data for n in style.childNodes)
as_html = re.search(r"<style[^>]*>(.*?)</style", raw, re.S | re.I).group(1).replace("\r\n", "\n")
sys.exit(as_xml != as_html)' "$out/svg-page.xhtml" 2>/dev/null && page_xml=yes
    record "$row" "embedora-cli css" "$ours_bytes bytes of data URIs"
    record "$row" "mini-svg-data-uri" "$mini_bytes bytes of data URIs"
    rm -f "$out/svg-ours.css" "$out/svg-mini.txt" "$out/svg-page.xhtml"
    local bytes_ratio
    bytes_ratio=$(ratio "$ours_bytes" "$mini_bytes")
    verdict "$row" "${#icons[@]} icons: bytes ratio $bytes_ratio to mini-svg-data-uri (target <= 1.00: $(at_most "$bytes_ratio" 1.00)); gallery page well-formed XML, its style the same read as HTML: $page_xml (target yes: $([ "$page_xml" = yes ] && echo met || echo MISSED)); time ratio $(ratio "$(median_of "$row" "embedora-cli css")" "$(median_of "$row" "mini-svg-data-uri")")"
}

row_codecs() {
    log "codecs (Google Benchmark, $runs repetitions, medians of CPU time)"
    "$build/bench/codecs_bench" --benchmark_repetitions="$runs" --benchmark_min_time=0.5 \
        --benchmark_report_aggregates_only=true --benchmark_out="$out/codecs.json" \
        --benchmark_out_format=json >/dev/null
    "$python" - "$out/codecs.json" "$results" <<'EOF'
import json
import sys

data = json.load(open(sys.argv[1]))
rows = {}
# Medians when there were repetitions, else the one run.
kind = "median" if any(b.get("aggregate_name") == "median" for b in data["benchmarks"]) else None
for b in data["benchmarks"]:
    if b.get("aggregate_name") == kind:
        rows[b["run_name"]] = (b["bytes_per_second"] / 1e9, b.get("label", ""))
targets = {
    "BM_EncodeBase64/2": ("EncodeBase64 10 MB", "best path", 8.0),
    "BM_EncodeBase64/1": ("EncodeBase64 10 MB", "AVX2 path", None),
    "BM_EncodeBase64/0": ("EncodeBase64 10 MB", "portable path", 3.0),
    "BM_DecodeBase64CrLf/2": ("DecodeBase64 CR LF text", "best path", 1.5),
    "BM_DecodeBase64CrLf/0": ("DecodeBase64 CR LF text", "portable path", None),
    "BM_DecodeBase64Junk/2": ("DecodeBase64 junk-heavy text", "best path", 0.3),
    "BM_DecodeBase64Junk/0": ("DecodeBase64 junk-heavy text", "portable path", None),
    "BM_DecodeBase64CrLf/1": ("DecodeBase64 CR LF text", "AVX2 path", None),
    "BM_DecodeBase64Junk/1": ("DecodeBase64 junk-heavy text", "AVX2 path", None),
    "BM_DecodeBase64Clean/2": ("DecodeBase64 unbroken text", "best path", None),
    "BM_EncodeUrl": ("URL and HEX 10 MB", "EncodeUrl", None),
    "BM_DecodeUrl": ("URL and HEX 10 MB", "DecodeUrl", None),
    "BM_EncodeHex": ("URL and HEX 10 MB", "EncodeHex", None),
    "BM_DecodeHex": ("URL and HEX 10 MB", "DecodeHex", None),
}
with open(sys.argv[2], "a") as out:
    for name, (row, tool, target) in targets.items():
        if name not in rows:
            continue
        gbs, label = rows[name]
        note = f"{gbs:.2f} GB/s" + (f" [{label}]" if label else "")
        if target is not None:
            note += f" (target >= {target} GB/s: {'met' if gbs >= target else 'MISSED'})"
        out.write(f"{row}\t{tool}\t-\t-\t{note}\t-\n")
EOF
}

# gui_bench_runs ROW TOOL ARGS...: the median of `gui_bench ARGS` (it prints milliseconds), one
# process a run under the offscreen platform, with the peak memory of the largest run.
gui_bench_runs() {
    local row=$1 tool=$2 times="" peaks="" ms
    shift 2
    for ((r = 0; r < runs; r++)); do
        if ! ms=$(QT_QPA_PLATFORM=offscreen /usr/bin/time -v -o "$out/time.txt" \
            "$build/bench/gui_bench" "$@" 2>"$out/stderr.txt"); then
            printf '%s\t%s\tfailed\t-\t%s\t-\n' "$row" "$tool" "$(tail -n 1 "$out/stderr.txt")" >>"$results"
            return
        fi
        times+="$ms "
        peaks+="$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$out/time.txt") "
    done
    ms=$(median <<<"$times")
    printf '%s\t%s\t%s\t%s\t%s\t-\n' "$row" "$tool" "$(awk -v m="$ms" 'BEGIN { printf "%.3f", m / 1000 }')" \
        "$(awk -v k="$(maximum <<<"$peaks")" 'BEGIN { printf "%.1f", k / 1024 }')" "$ms ms (runs: ${times% })" >>"$results"
}

in_ms() { awk -v s="$1" 'BEGIN { if (s + 0 > 0) printf "%.0f", s * 1000; else print "-" }'; }

row_startup() {
    local row="start-up (offscreen)"
    log "$row"
    # From the spawn of the real program to its main window's first paint; the peak memory is
    # the program's (the larger of the two processes).
    gui_bench_runs "$row" "embedora: spawn to first paint" startup "$build/src/app/embedora"
    local ours
    ours=$(median_of "$row" "embedora: spawn to first paint")
    verdict "$row" "first paint after $(in_ms "$ours") ms (target <= 300 ms: $(at_most "$ours" 0.300))"

    row="import 10,000 files"
    log "$row"
    # From the Import Folder click to the list view painting the imported entries, in a fresh
    # main window. The second folder's names all start with a digit, so the name check marks
    # every entry as well.
    "$build/bench/gui_bench" make-folder "$out/gui-plain" 10000
    "$build/bench/gui_bench" make-folder "$out/gui-digits" 10000 --digits
    gui_bench_runs "$row" "embedora: img00001.png ..." import "$out/gui-plain"
    gui_bench_runs "$row" "embedora: 00001.png ... (all marked)" import "$out/gui-digits"
    rm -rf "$out/gui-plain" "$out/gui-digits"
    local plain digits
    plain=$(median_of "$row" "embedora: img00001.png ...")
    digits=$(median_of "$row" "embedora: 00001.png ... (all marked)")
    verdict "$row" "shown after $(in_ms "$plain") ms, $(in_ms "$digits") ms with every name marked (target <= 1000 ms: $(at_most "$plain" 1.0), $(at_most "$digits" 1.0))"
}

row_gui_export() {
    local row="window export, 431 icons"
    log "$row"
    # Export To CSS from the main window, options at their defaults, from the click until the
    # file is written and the window idle, against the CLI writing the same file.
    "$build/bench/gui_bench" make-folder "$out/gui-export" 431
    local files=("$out"/gui-export/*.png)
    warm "${files[@]}"
    gui_bench_runs "$row" "embedora: Export To CSS" export "$out/gui-export" "$out/run-window.css"
    for ((r = 0; r < runs; r++)); do
        run_tool "$row" "embedora-cli css" "$cli" css "${files[@]}" -o "$out/run-cli.css"
    done
    record "$row" "embedora-cli css"
    rm -rf "$out/gui-export"
    local window cli_time
    window=$(median_of "$row" "embedora: Export To CSS")
    cli_time=$(median_of "$row" "embedora-cli css")
    verdict "$row" "window $(ratio "$window" "$cli_time")x the CLI's time (target <= 2x: $(at_most "$(ratio "$window" "$cli_time")" 2))"
}

# ---------------------------------------------------------------------------------------------

step="install the Debian packages"
install_packages
mkdir -p "$out"
step="install the npm peers"
install_peers
build_all
step="make the corpus"
make_corpus
: >"$results"

for row in css css-photos css-stdout page page-photos growth css-cached large b64-encode \
    b64-decode flatten codecs startup gui-export optimize-png optimize-screens optimize-jpeg \
    optimize-svg svg-uri; do
    if wants "$row"; then
        step="row $row"
        "row_${row//-/_}"
    fi
done
step="print the results"
rm -f "$out"/run-*

echo
echo "Embedora benchmarks: $runs runs per tool, medians; $(nproc) cores; $(date -u +%Y-%m-%dT%H:%MZ); load now $(load)"
printf '%-30s %-38s %9s %9s %9s  %s\n' "row" "tool" "seconds" "CPU s" "peak MiB" "note"
awk -F'\t' '{ printf "%-30s %-38s %9s %9s %9s  %s\n", $1, $2, $3, $6, $4, $5 }' "$results"
