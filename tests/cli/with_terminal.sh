#!/usr/bin/env bash
# Runs a command with a pseudo-terminal as its standard input and its output
# in a file, shown when it ends; exits with its status:
#
#   with_terminal.sh COMMAND [ARGUMENT...]
#
# Wine gives a console to a program whose standard input is a terminal, and
# to none otherwise: the tests that write to a console run so.
set -uo pipefail

if ! command -v script >/dev/null 2>&1; then
    echo "with_terminal.sh: script (util-linux) is not installed" >&2
    exit 1
fi
log=$(mktemp "${TMPDIR:-/tmp}/zivore-terminal.XXXXXX") || exit 1
trap 'rm -f "$log"' EXIT
command_line=$(printf '%q ' "$@")
SHELL=/bin/bash script -qec "$command_line >$(printf '%q' "$log") 2>&1" /dev/null </dev/null >/dev/null
status=$?
cat "$log"
exit "$status"
