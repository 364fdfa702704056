#!/usr/bin/env bash
# The zsh completion of zivore-cli, loaded by compinit from a folder of the
# function path as an installed one is, and completed in a real interactive
# zsh on a pseudo-terminal (zsh/zpty): the options (every one zivore-cli
# --help names, and --enlarge or --reduce not once the other is given), the
# units after --from and --to, folders after --output-dir, pictures after
# --picture, and .obj and .OBJ files and folders for the operands.
#   zsh_completion_test.sh COMPLETION_FILE ZIVORE_CLI
set -uo pipefail
. "$(dirname "$0")/common.sh"

completion=$(realpath "$1") cli=$(realpath "$2")
need_tool zsh "Debian package zsh"
make_temp_dir
mkdir "$work/functions"
cp "$completion" "$work/functions/_zivore-cli"

# Completes each line in one interactive zsh and prints "LINE => MATCHES",
# the matches sorted and unique. A wrapper of compadd collects what the
# completion adds; a widget on Ctrl-T completes and prints them between
# markers (written in two parts, so that the echo of the commands never
# holds them).
cat >"$work/complete.zsh" <<'DRIVER'
zmodload zsh/zpty
folder=$1
shift
zpty -b z zsh -f -i
zpty -w z "PS1=''; fpath=($folder \$fpath); autoload -Uz compinit; compinit -u -D"
zpty -w z 'compadd() { if [[ ${@[(I)-[OAD]*]} -eq 0 ]]; then local -a m; builtin compadd -O m "$@"; zt_m+=("${m[@]}"); fi; builtin compadd "$@"; }'
zpty -w z '_zt_done() { zt_m=(); _main_complete; print -n "\n<B""EGIN>"; print -rn -- "${(j: :)${(ou)zt_m}}"; print "<E""ND>"; }'
zpty -w z 'zle -C zt-comp complete-word _zt_done; bindkey "^T" zt-comp'
for line in "$@"; do
    zpty -w -n z "$line"$'\x14'
    zpty -r -m z out '*<END>*' || { print -r -- "$line => (no answer)"; continue; }
    print -r -- "$line => ${${out##*<BEGIN>}%%<END>*}"
    zpty -w z $'\x03'
done
zpty -d z
DRIVER

mkdir "$work/files"
cd "$work/files" || exit 1
mkdir models scaled
touch chair.obj TABLE.OBJ notes.txt lamp.Obj models/a.obj size.png SIZE.SVG

help=$("$cli" --help) || fail "zivore-cli --help failed"
options=$(grep -oE '(^|[[:space:],[])--?[a-zA-Z][a-zA-Z-]*' <<<"$help" | sed 's/^[[:space:],[]*//' | sort -u)
[ -n "$options" ] || fail "found no options in zivore-cli --help"

lines=(
    "zivore-cli -"
    "zivore-cli --enlarge --r"
    "zivore-cli --sc"
    "zivore-cli --in-place --backup "
    "zivore-cli --from "
    "zivore-cli --from=c"
    "zivore-cli --from cm --to m"
    "zivore-cli "
    "zivore-cli --reduce -s 2.54 chair.obj "
    "zivore-cli models/"
    "zivore-cli --output-dir "
    "zivore-cli --info --picture "
)
answers=$(timeout 60 zsh -f "$work/complete.zsh" "$work/functions" "${lines[@]}" | tr -d '\r')

# The matches offered for LINE, one a line, sorted.
matches() {
    local answer
    while IFS= read -r answer; do
        [ "${answer%% => *}" = "$1" ] && tr ' ' '\n' <<<"${answer#* => }"
    done <<<"$answers" | sed '/^$/d;s:/$::' | LC_ALL=C sort -u
}

expect() {
    local line=$1 got want
    shift
    got=$(matches "$line")
    want=$(printf '%s\n' "$@" | sed '/^$/d' | LC_ALL=C sort -u)
    [ "$got" = "$want" ] || fail "'$line<Tab>' offers [$(echo $got)], not [$(echo $want)]"
}

expect_has() {
    local line=$1 candidate got
    shift
    got=$(matches "$line")
    for candidate in "$@"; do
        grep -qxF -- "$candidate" <<<"$got" || fail "'$line<Tab>' does not offer $candidate (offers [$(echo $got)])"
    done
}

# shellcheck disable=SC2086
expect_has "zivore-cli -" $(grep -vx -- -- <<<"$options")
expect "zivore-cli --enlarge --r" --recursive
expect "zivore-cli --in-place --backup "
expect "zivore-cli --sc" --scale
expect "zivore-cli --from " m cm mm in ft pnu pnu4
expect "zivore-cli --from=c" cm
expect "zivore-cli --from cm --to m" m mm
expect "zivore-cli " chair.obj TABLE.OBJ models scaled
expect "zivore-cli --reduce -s 2.54 chair.obj " chair.obj TABLE.OBJ models scaled
expect "zivore-cli models/" a.obj
expect "zivore-cli --output-dir " models scaled
expect "zivore-cli --info --picture " size.png SIZE.SVG models scaled

finish
