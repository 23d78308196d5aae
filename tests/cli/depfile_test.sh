#!/usr/bin/env bash
# embedora-cli --depfile read by the real consumers: a tiny project built with GNU Make and with
# Ninja, image names with spaces and '$' in them. Each build counts its runs of the command.
# Arguments: the embedora-cli binary, the fixtures folder.
# shellcheck source=shell_test.sh
source "$(dirname "$0")/shell_test.sh"

# A fresh project: three images (one of them read through the list only), the list, extra CSS.
project() {
    rm -rf "$dir/p" && mkdir "$dir/p" && cd "$dir/p" || exit 1
    mkdir 'img dir'
    cp "$fixtures/core/logo.png" 'img dir/a b.png'
    cp "$fixtures/core/alpha.png" 'c$d.png'
    cp "$fixtures/core/pic.bmp" 'e#f.bmp'
    printf 'img dir/a b.png\nc$d.png\ne#f.bmp\n' >list.txt
    printf 'margin: 0;\n' >extra.css
    : >runs
}
runs() { wc -l <runs; }
# A stamp after the last build's, past the file system clock's tick (a jiffy at most).
later() {
    sleep 0.05
    touch "$@"
}

# Output read whole before grep: its stopping early must not break make's pipe.
make_up_to_date() {
    local out
    out=$(make 2>&1)
    grep -q "is up to date" <<<"$out"
}

# ---- GNU Make ----
project
cat >Makefile <<MAKE
out.css: list.txt
	'$cli' css --files-list list.txt --extra-css extra.css -o \$@ --depfile out.d
	echo run >>runs
-include out.d
MAKE
make -s >/dev/null 2>&1 || fail "make: the first build failed"
[[ $(runs) == 1 ]] || fail "make: the first build ran $(runs) times"
grep -q 'extra\.css' out.d || fail "make: out.d does not name the extra CSS"
make_up_to_date || fail "make: a second build was not up to date"
later 'img dir/a b.png'
make -s >/dev/null 2>&1
[[ $(runs) == 2 ]] || fail "make: touching \"a b.png\" made $(($(runs) - 1)) builds, not 1"
make_up_to_date || fail "make: not up to date after the rebuild"
later 'c$d.png'
make -s >/dev/null 2>&1
[[ $(runs) == 3 ]] || fail "make: touching \"c\$d.png\" did not rebuild once"
later 'e#f.bmp'
make -s >/dev/null 2>&1
[[ $(runs) == 4 ]] || fail "make: touching \"e#f.bmp\" did not rebuild once"
later extra.css
make -s >/dev/null 2>&1
[[ $(runs) == 5 ]] || fail "make: touching the extra CSS did not rebuild once"
# An image out of the list, then deleted: one rebuild, then nothing to do.
printf 'img dir/a b.png\ne#f.bmp\n' >list.txt
later list.txt
make -s >/dev/null 2>&1
[[ $(runs) == 6 ]] || fail "make: a changed list did not rebuild once"
grep -q 'c\$\$d' out.d && fail "make: out.d still names the image taken out of the list"
rm 'c$d.png'
make_up_to_date || fail "make: a deleted image no longer listed made work"
# A listed image deleted: a rebuild (that fails on the missing image), not "no rule".
rm 'e#f.bmp'
out=$(make 2>&1) && fail "make: a deleted listed image did not fail the build"
grep -q "No rule" <<<"$out" && fail "make: a deleted listed image gave: $out"
grep -q "missing: e#f.bmp" <<<"$out" || fail "make: no message for the deleted image: $out"

# ---- Ninja ----
project
cat >build.ninja <<NINJA
rule css
  command = '$cli' css --files-list list.txt -o \$out --depfile \$out.d && echo run >>runs
  depfile = \$out.d
  deps = gcc
build out.css: css list.txt
NINJA
ninja >/dev/null 2>&1 || fail "ninja: the first build failed"
[[ $(runs) == 1 ]] || fail "ninja: the first build ran $(runs) times"
[[ $(ninja 2>&1) == "ninja: no work to do." ]] || fail "ninja: a second build was not up to date"
# Read whole first: grep -q stopping early would break ninja's pipe.
recorded=$(ninja -t deps)
grep -qx '    img dir/a b.png' <<<"$recorded" || fail "ninja: did not record \"img dir/a b.png\""
grep -qx '    c$d.png' <<<"$recorded" || fail "ninja: did not record \"c\$d.png\""
grep -qx '    e#f.bmp' <<<"$recorded" || fail "ninja: did not record \"e#f.bmp\""
later 'img dir/a b.png'
ninja >/dev/null 2>&1
[[ $(runs) == 2 ]] || fail "ninja: touching \"a b.png\" made $(($(runs) - 1)) builds, not 1"
[[ $(ninja 2>&1) == "ninja: no work to do." ]] || fail "ninja: not up to date after the rebuild"
later 'c$d.png'
ninja >/dev/null 2>&1
[[ $(runs) == 3 ]] || fail "ninja: touching \"c\$d.png\" did not rebuild once"
printf 'img dir/a b.png\ne#f.bmp\n' >list.txt
later list.txt
ninja >/dev/null 2>&1
[[ $(runs) == 4 ]] || fail "ninja: a changed list did not rebuild once"
rm 'c$d.png'
[[ $(ninja 2>&1) == "ninja: no work to do." ]] || fail "ninja: a deleted image no longer listed made work"

# ---- A failed run leaves the old output and dependency file ----
project
"$cli" css --files-list list.txt -o out.css --depfile out.d 2>/dev/null || fail "a plain run failed"
cp out.d out.d.before
printf 'img dir/a b.png\nnone.png\n' >list.txt
"$cli" css --files-list list.txt -o out.css --depfile out.d 2>/dev/null && fail "a missing image did not fail"
cmp -s out.d out.d.before || fail "a failed run changed the dependency file"

# ---- --skip-missing: a missing picture is named, so its arrival rebuilds ----
# Until it comes, every build runs again (Make for its empty rule, Ninja for a missing input).
for tool in make ninja; do
    project
    printf 'img dir/a b.png\nlater.png\n' >list.txt
    cat >Makefile <<MAKE
out.css: list.txt
	'$cli' css --skip-missing --files-list list.txt -o \$@ --depfile out.d
	echo run >>runs
-include out.d
MAKE
    cat >build.ninja <<NINJA
rule css
  command = '$cli' css --skip-missing --files-list list.txt -o \$out --depfile \$out.d && echo run >>runs
  depfile = \$out.d
  deps = gcc
build out.css: css list.txt
NINJA
    $tool >/dev/null 2>&1
    [[ $(runs) == 1 ]] || fail "$tool, --skip-missing: the first build ran $(runs) times"
    if [[ $tool == make ]]; then named=$(cat out.d); else named=$(ninja -t deps); fi
    grep -q '^ *later\.png' <<<"$named" || fail "$tool, --skip-missing: the missing picture is not named"
    $tool >/dev/null 2>&1
    [[ $(runs) == 2 ]] || fail "$tool, --skip-missing: the picture still missing, no build ran again"
    sleep 0.05
    cp "$fixtures/core/logo.png" later.png
    $tool >/dev/null 2>&1
    [[ $(runs) == 3 ]] || fail "$tool, --skip-missing: the picture's arrival did not rebuild"
    grep -q 'later_png' out.css || fail "$tool, --skip-missing: the picture arrived, the sheet lacks it"
    out=$($tool 2>&1)
    [[ $(runs) == 3 ]] || fail "$tool, --skip-missing: not up to date once the picture is there: $out"
done

((failures == 0)) && echo "Make and Ninja read the dependency files"
exit $((failures > 0))
