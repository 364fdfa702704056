#!/usr/bin/env bash
# The fish completion of zivore-cli, as fish completes a command line
# (complete -C): the options (every one zivore-cli --help names, and
# --enlarge or --reduce not once the other is given), the units after --from
# and --to, folders after --output-dir, and .obj and .OBJ files and folders
# for the operands.
#   fish_completion_test.sh COMPLETION_FILE ZIVORE_CLI
set -uo pipefail
. "$(dirname "$0")/common.sh"

completion=$(realpath "$1") cli=$(realpath "$2")
need_tool fish "Debian package fish"
make_temp_dir
mkdir "$work/home" "$work/files"
cd "$work/files" || exit 1
mkdir models scaled
touch chair.obj TABLE.OBJ notes.txt lamp.Obj models/a.obj

# The candidates for LINE (which ends where the cursor is), without their
# descriptions and a folder's slash, sorted, one a line.
complete_line() {
    HOME=$work/home XDG_CONFIG_HOME=$work/home/config XDG_DATA_HOME=$work/home/data fish --no-config -c \
        'source $argv[1]; complete -C $argv[2]' "$completion" "$1" |
        cut -f1 | sed 's:/$::' | LC_ALL=C sort -u
}

expect() {
    local line=$1 got want
    shift
    got=$(complete_line "$line")
    want=$(printf '%s\n' "$@" | sed '/^$/d' | LC_ALL=C sort -u)
    [ "$got" = "$want" ] || fail "'$line<Tab>' offers [$(echo $got)], not [$(echo $want)]"
}

expect_has() {
    local line=$1 candidate got
    shift
    got=$(complete_line "$line")
    for candidate in "$@"; do
        grep -qxF -- "$candidate" <<<"$got" || fail "'$line<Tab>' does not offer $candidate (offers [$(echo $got)])"
    done
}

help=$("$cli" --help) || fail "zivore-cli --help failed"
options=$(grep -oE '(^|[[:space:],[])--[a-zA-Z][a-zA-Z-]*' <<<"$help" | sed 's/^[[:space:],[]*//' | sort -u)
[ -n "$options" ] || fail "found no options in zivore-cli --help"
# shellcheck disable=SC2086
expect_has "zivore-cli --" $options
expect "zivore-cli --enlarge --r" --recursive
expect "zivore-cli --in-place --backup "
expect "zivore-cli --from m --to cm --e"
expect "zivore-cli --sc" --scale
expect "zivore-cli --from " m cm mm in ft pnu pnu4
expect "zivore-cli --from=c" --from=cm
expect "zivore-cli --from cm --to m" m mm
expect "zivore-cli " chair.obj TABLE.OBJ models scaled
expect "zivore-cli --reduce -s 2.54 chair.obj " chair.obj TABLE.OBJ models scaled
expect "zivore-cli models/" models/a.obj
expect "zivore-cli --output-dir " models scaled

finish
