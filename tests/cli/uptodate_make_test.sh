#!/usr/bin/env bash
# embedora-cli --cache in a Make and a Ninja build: a touched image makes one run that leaves the
# sheet as it was but newer, so the next build has nothing to do; a real edit writes it afresh.
# Arguments: the embedora-cli binary, the fixtures folder.
# shellcheck source=shell_test.sh
source "$(dirname "$0")/shell_test.sh"

project() {
    rm -rf "$dir/p" && mkdir "$dir/p" && cd "$dir/p" || exit 1
    cp "$fixtures/core/logo.png" 'a b.png'
    cp "$fixtures/core/photo.jpg" photo.jpg
    printf '<svg xmlns="http://www.w3.org/2000/svg" width="4" height="2"><rect width="4" height="2" fill="#c00"/></svg>' >r.svg
    touch -d '2024-01-01' 'a b.png' photo.jpg r.svg
    : >runs
}
runs() { wc -l <runs; }
inode() { stat -c %i out.css; }
# A stamp after the last build's, past the file system clock's tick (a jiffy at most).
later() {
    sleep 0.05
    touch "$@"
}

for tool in make ninja; do
    project
    if [[ $tool == make ]]; then
        cat >Makefile <<MAKE
out.css:
	'$cli' css --cache cache -o \$@ --depfile out.d 'a b.png' photo.jpg r.svg
	echo run >>runs
-include out.d
MAKE
        up_to_date() { [[ $(make 2>&1) == *"is up to date"* ]]; }
    else
        cat >build.ninja <<NINJA
rule css
  command = '$cli' css --cache cache -o \$out --depfile \$out.d 'a b.png' photo.jpg r.svg && echo run >>runs
  depfile = \$out.d
  deps = gcc
build out.css: css
NINJA
        up_to_date() { [[ $(ninja 2>&1) == "ninja: no work to do." ]]; }
    fi
    $tool >/dev/null 2>&1 || fail "$tool: the first build failed"
    first=$(inode)
    cp out.css out.css.first
    up_to_date || fail "$tool: a second build was not up to date"
    later 'a b.png'
    $tool >/dev/null 2>&1
    [[ $(runs) == 2 ]] || fail "$tool: touching \"a b.png\" made $(($(runs) - 1)) builds, not 1"
    [[ $(inode) == "$first" ]] || fail "$tool: touching \"a b.png\" wrote the sheet again"
    [[ out.css -nt 'a b.png' ]] || fail "$tool: the sheet left alone is not newer than the image"
    up_to_date || fail "$tool: not up to date after the run that left the sheet alone"
    # A real edit: the sheet is written afresh, as without the cache.
    sed -i 's/#c00/#0c0/' r.svg
    later r.svg
    $tool >/dev/null 2>&1
    [[ $(runs) == 3 ]] || fail "$tool: editing r.svg did not rebuild once"
    [[ $(inode) != "$first" ]] || fail "$tool: editing r.svg left the sheet as it was"
    cmp -s out.css out.css.first && fail "$tool: the sheet does not show the edit"
    "$cli" css 'a b.png' photo.jpg r.svg | cmp -s - out.css ||
        fail "$tool: the sheet differs from a run without the cache"
    up_to_date || fail "$tool: not up to date after the edit's rebuild"
done

((failures == 0)) && echo "Make and Ninja find the sheet left alone up to date"
exit $((failures > 0))
