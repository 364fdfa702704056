#!/usr/bin/env bash
# The bash completion of zivore-cli, loaded as bash-completion loads it: the
# options (every one zivore-cli --help names, and --enlarge or --reduce not
# once the other is given), the units after --from and --to, folders after
# --output-dir, and .obj and .OBJ files and folders for the operands.
#   completion_test.sh COMPLETION_FILE ZIVORE_CLI
set -uo pipefail
. "$(dirname "$0")/common.sh"

completion=$1 cli=$2
bash_completion=/usr/share/bash-completion/bash_completion
[ -f "$bash_completion" ] || skip "bash-completion is not installed (Debian package bash-completion)"
make_temp_dir

# bash-completion's helpers, then the completion under test.
. "$bash_completion" || fail "sourcing $bash_completion failed"
. "$completion" || fail "sourcing $completion failed"
spec=$(complete -p zivore-cli 2>/dev/null)
function=$(sed -n 's/.*-F \([^ ]*\) .*/\1/p' <<<"$spec")
if [ -z "$function" ] || ! declare -F "$function" >/dev/null; then
    fail "the completion registers no function for zivore-cli: '$spec'"
    finish
fi

# Completes LINE (which ends where the cursor is) and prints the candidates,
# sorted, one a line. The words are split as readline splits them: at blanks,
# and an "=" is a word of its own.
complete_line() {
    local line=$1
    local -a words=()
    local word
    read -ra words <<<"${line//=/ = }"
    [[ $line == *' ' || $line == *= ]] && words+=("")
    COMP_WORDS=("${words[@]}")
    COMP_CWORD=$((${#words[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMPREPLY=()
    "$function" zivore-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
    for word in "${COMPREPLY[@]}"; do
        printf '%s\n' "$word"
    done | LC_ALL=C sort
}

# expect LINE CANDIDATE... : the candidates are exactly these.
expect() {
    local line=$1
    shift
    local got want
    got=$(complete_line "$line")
    want=$(printf '%s\n' "$@" | sed '/^$/d' | LC_ALL=C sort)
    [ "$got" = "$want" ] || fail "'$line<Tab>' offers [$(echo $got)], not [$(echo $want)]"
}

# expect_has LINE CANDIDATE... : these are among the candidates.
expect_has() {
    local line=$1 candidate got
    shift
    got=$(complete_line "$line")
    for candidate in "$@"; do
        grep -qxF -- "$candidate" <<<"$got" || fail "'$line<Tab>' does not offer $candidate (offers [$(echo $got)])"
    done
}

cd "$work" || exit 1
mkdir models scaled
touch chair.obj TABLE.OBJ notes.txt lamp.Obj -- -dash.obj models/a.obj
: >README

# Options: every one of --help, and the new ones.
help=$("$cli" --help) || fail "zivore-cli --help failed"
options=$(grep -oE '(^|[[:space:],[])--?[a-zA-Z][a-zA-Z-]*' <<<"$help" | sed 's/^[[:space:],[]*//' | sort -u)
[ -n "$options" ] || fail "found no options in zivore-cli --help"
# shellcheck disable=SC2086
expect_has "zivore-cli -" $options --threads --from --to --info --
expect "zivore-cli --e" --enlarge
expect "zivore-cli --sc" --scale
expect "zivore-cli --t" --threads --to
expect "zivore-cli --enlarge --r" --recursive
expect "zivore-cli -r -" -s --scale -o --output-dir --threads --from --to --info --json --picture \
    --recursive --follow-links --in-place --backup --no-materials --force --decimal --digits -q --quiet --bell --up \
    --mirror --centre --center --ground --fit -h --help -V --version --
# A backup's suffix is the user's own; the sources after it are files.
expect "zivore-cli --in-place --backup "

# Fixed values: the units.
expect "zivore-cli --from " m cm mm in ft pnu pnu4
expect "zivore-cli --to p" pnu pnu4
expect "zivore-cli --from=c" cm
expect "zivore-cli --from cm --to m" m mm
# The turns and the mirrored axes.
expect "zivore-cli --up " z:y y:z
expect "zivore-cli --mirror " x y z
expect "zivore-cli --fit "
# Values of the user's choosing: no files offered.
expect "zivore-cli --scale "
expect "zivore-cli -s 2.54 --threads "
expect "zivore-cli --scale="
# Options without a value take none after "=" either.
expect "zivore-cli --enlarge="

# Operands: .obj and .OBJ files and folders, nothing else.
expect "zivore-cli " -dash.obj chair.obj TABLE.OBJ models scaled
expect "zivore-cli --reduce -s 2.54 chair.obj " -dash.obj chair.obj TABLE.OBJ models scaled
expect "zivore-cli --scale 2 c" chair.obj
expect "zivore-cli models/" models/a.obj
# Folders only for --output-dir, in both spellings.
expect "zivore-cli --output-dir " models scaled
expect "zivore-cli -o s" scaled
expect "zivore-cli --output-dir=m" models
# Pictures: .png and .svg files and folders, and then the operands again.
touch size.png SIZE.SVG
expect "zivore-cli --info --picture " SIZE.SVG models scaled size.png
expect "zivore-cli --info --picture size.png " -dash.obj chair.obj TABLE.OBJ models scaled
rm size.png SIZE.SVG
# After "--" a word that begins with "-" is a file name; but a "--" that is
# an option's value ends no options, as zivore-cli reads it.
expect "zivore-cli -- -" -dash.obj
expect "zivore-cli -e -- --"
expect_has "zivore-cli --scale -- -" --enlarge --output-dir

finish
