#!/usr/bin/env bash
# Names with the characters GNU Make and Ninja read as syntax, in embedora-cli's dependency file:
# each one the file can hold is read back by both, for real (first build, a second with nothing
# to do, one rebuild for each input touched, and for Make a deleted picture's empty rule that
# runs the command again); each one it can't is refused, nothing written.
# Arguments: the embedora-cli binary, the fixtures folder.
# shellcheck source=shell_test.sh
source "$(dirname "$0")/shell_test.sh"

# Picture names both tools must read back, as printf %b spells them.
readable=(
    'a b.png'
    'a#b.png'
    'a$b.png'
    'a:b.png'
    'a\\b.png'
    'a\\ b.png'
    'a\\\\ b.png'
    'a[b.png'
    'a]b.png'
    'x~y.png'
    '(a)b.png'
    'a!@+,{}.png'
    '\xc3\x85lesund.png'
)
# A name one of them can't read, as printf %b spells it, and how the refusal says so.
refused=(
    'a;b.png' 'Make and Ninja can'\''t read ";" in a name'
    'a|b.png' 'Make and Ninja can'\''t read "|" in a name'
    "a'b.png" 'Ninja can'\''t read "'\''" in a name'
    'a"b.png' 'Ninja can'\''t read "\"" in a name'
    'a\tb.png' 'Ninja can'\''t read "\t" in a name'
    'a*b.png' 'Ninja can'\''t read "*" in a name'
    'a?b.png' 'Ninja can'\''t read "?" in a name'
    'a&b.png' 'Ninja can'\''t read "&" in a name'
    'a\x01b.png' 'Ninja can'\''t read "\x01" in a name'
    'a\\#b.png' 'Ninja can'\''t read a backslash before "#"'
    'a\\:b.png' 'Ninja can'\''t read a backslash before ":"'
    'a\\$b.png' 'Ninja can'\''t read a backslash before "$"'
    'a[1].png' 'Make reads "[...]" as a pattern of names'
    'a=b.png' 'Make reads "=" as a variable'\''s value'
    'a%b.png' 'Make reads "%" in a target as a pattern'
    '~root.png' 'Make reads a leading "~" as a home folder'
    'lib(a.png)' 'Make reads "NAME(MEMBER)" as a member of an archive'
)

# A fresh project: the pictures NAME..., a plain one, and the list naming them all.
project() {
    rm -rf "$dir/p" && mkdir "$dir/p" && cd "$dir/p" || exit 1
    cp "$fixtures/core/alpha.png" plain.png
    local name
    for name in "$@"; do
        cp "$fixtures/core/logo.png" "./$name"
        printf '%s\n' "$name"
    done >list.txt
    echo plain.png >>list.txt
    : >runs
}
runs() { wc -l <runs; }
# A stamp after the last build's, past the file system clock's tick (a jiffy at most).
later() {
    sleep 0.05
    touch -- "$@"
}

# Builds with the tool ($1: make or ninja); false when its command has not run $2 times in all.
builds() {
    local out
    # Read whole first: grep stopping early would break the tool's pipe.
    out=$($1 2>&1)
    [[ $(runs) == "$2" ]] || {
        echo "$out" >&2
        return 1
    }
}

names=()
for spelled in "${readable[@]}"; do
    names+=("$(printf '%b' "$spelled")")
done
# Ninja twice: with "deps = gcc" it keeps what it read in its log, without it it reads the file
# on each build and checks its targets as well.
for how in make ninja ninja-depfile; do
    tool=${how%-depfile}
    project "${names[@]}"
    if [[ $tool == make ]]; then
        cat >Makefile <<MAKE
out.css: list.txt
	'$cli' css --files-list list.txt -o \$@ --depfile out.d
	echo run >>runs
-include out.d
MAKE
    else
        cat >build.ninja <<NINJA
rule css
  command = '$cli' css --files-list list.txt -o \$out --depfile \$out.d && echo run >>runs
  depfile = \$out.d
build out.css: css list.txt
NINJA
        [[ $how == ninja ]] && sed -i 's/^  depfile = .*/&\n  deps = gcc/' build.ninja
    fi
    builds $tool 1 || fail "$how: the first build did not run once"
    builds $tool 1 || fail "$how: a second build was not up to date"
    want=1
    for name in "${names[@]}" plain.png list.txt; do
        later "./$name"
        want=$((want + 1))
        builds $tool $want || fail "$how: touching \"$name\" did not rebuild once"
        want=$(runs)
        [[ $tool == make && $name == *.png ]] || continue
        # Deleted, a picture's empty rule makes Make run the command, which names it missing.
        rm -- "./$name"
        out=$(make 2>&1)
        [[ $out == *"missing: $name"* && $out != *"No rule"* ]] ||
            fail "make: deleting \"$name\" gave: $out"
        cp "$fixtures/core/logo.png" "./$name"
        want=$((want + 1))
        builds $tool $want || fail "$how: \"$name\" back did not rebuild once"
        want=$(runs)
    done
    builds $tool $want || fail "$how: not up to date after the rebuilds"
done

set -- "${refused[@]}"
while (($# > 0)); do
    name=$(printf '%b' "$1") why=$2
    shift 2
    shown=$(printf '%s' "$name" | sed 's/"/\\"/g; s/\t/\\t/g; s/\x01/\\x01/g')
    roles=(output)
    [[ $name == *.png ]] && roles+=(image)
    for role in "${roles[@]}"; do
        project
        if [[ $role == image ]]; then
            cp plain.png "./$name"
            args=(css -o out.css --depfile out.d "$name")
        else
            args=(css plain.png -o "$name" --depfile out.d)
        fi
        err=$("$cli" "${args[@]}" 2>&1 >/dev/null)
        status=$?
        [[ $status == 1 ]] || fail "\"$name\" as $role: exit status $status, not 1"
        # The last line: a name a class can't start with is warned about first.
        [[ ${err##*$'\n'} == "embedora-cli: \"$shown\" can't be named in a dependency file: $why" ]] ||
            fail "\"$name\" as $role: the message was: $err"
        [[ -e out.d || -e out.css ]] && fail "\"$name\" as $role: a file was written"
        [[ $role == output && -e $name ]] && fail "\"$name\" as output: it was written"
    done
done

((failures == 0)) && echo "Make and Ninja read back every name the dependency file holds"
exit $((failures > 0))
