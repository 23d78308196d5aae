#!/usr/bin/env bash
# The built manual pages render with man, and they and the bash completion keep up with the
# program: every command and option that embedora-cli's own help lists is in both.
# Arguments: the embedora-cli binary, the folder of the built pages, the completion script.
set -uo pipefail
cli=$1 pages=$2 completion=$3
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

render() { MANWIDTH=80 man -l "$1" 2>/dev/null | col -b; }

for page in embedora.1 embedora-cli.1; do
    text=$(render "$pages/$page")
    for heading in NAME SYNOPSIS DESCRIPTION "SEE ALSO"; do
        grep -q "^$heading\$" <<<"$text" || fail "$page has no $heading section"
    done
done
manual=$(render "$pages/embedora-cli.1")
grep -q '^       embedora-cli - ' <<<"$manual" || fail "embedora-cli.1 does not name the program"

# Completion, called the way bash calls it: the words of the line and the one being completed.
# shellcheck disable=SC1091
source /usr/share/bash-completion/bash_completion
# shellcheck disable=SC1090
source "$completion"
complete_line() {
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _embedora_cli embedora-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}"
}

# The commands of the help's "Commands:" list, and each one's options from its own help.
commands=$("$cli" --help | sed -n '/^Commands:$/,/^$/s/^  \([a-z0-9-]*\) .*/\1/p')
[[ -n $commands ]] || fail "no commands found in embedora-cli --help"
offered=$(complete_line embedora-cli '')
for command in $commands; do
    grep -qx -- "$command" <<<"$offered" || fail "completion does not offer the command $command"
    grep -q -- "^       $command\b\|^       .*, $command\b\|embedora-cli $command\b" <<<"$manual" ||
        fail "embedora-cli.1 does not describe $command"
    options=$("$cli" "$command" --help | sed -n '/^Options:$/,/^$/p' |
        grep -o -- '^  -[-a-z0-9]*\(, --[-a-z0-9]*\)\?' | tr -d ' ' | tr ',' '\n')
    [[ -n $options ]] || fail "no options found in embedora-cli $command --help"
    offered_options=$(complete_line embedora-cli "$command" -)
    # The synopsis names each option, or the group that lists it ("PLAYBACK: --loop ...").
    help=$("$cli" "$command" --help)
    usage=$(sed -n '2,/^$/p' <<<"$help")
    for option in $options; do
        [[ $option == -h || $option == --help ]] && continue
        group=$(grep -- "^[A-Z]*:.* $option\b" <<<"$help" | cut -d: -f1)
        grep -q -- "\[$option\b\|^ .* $option\b" <<<"$usage" ||
            { [[ -n $group ]] && grep -q -- "\[$group\]" <<<"$usage"; } ||
            fail "the synopsis of $command does not name $option"
    done
    for option in $options; do
        grep -qx -- "$option" <<<"$offered_options" ||
            fail "completion of $command does not offer $option"
        grep -q -- "$option\b" <<<"$manual" || fail "embedora-cli.1 does not mention $option"
    done
done

# A few values: the codecs, the decoder's file names, the preload values.
[[ $(complete_line embedora-cli encode '' | sort | tr '\n' ' ') == "base64 hex url " ]] ||
    fail "encode does not complete its codecs"
[[ $(complete_line embedora-cli video --preload m) == metadata ]] ||
    fail "--preload does not complete its values"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
touch "$dir/a.b64" "$dir/b.txt" "$dir/c.png" "$dir/D.PNG" "$dir/e.css"
[[ $(complete_line embedora-cli b64-decode "$dir/" | sort | tr '\n' ' ') == "$dir/a.b64 $dir/b.txt " ]] ||
    fail "b64-decode does not complete Base64 text file names"
[[ $(complete_line embedora-cli css "$dir/" | sort | tr '\n' ' ') == "$dir/D.PNG $dir/c.png " ]] ||
    fail "css does not complete image file names"

((failures == 0)) && echo "manual pages and completion agree with embedora-cli --help"
exit $((failures > 0))
