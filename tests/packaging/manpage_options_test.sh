#!/usr/bin/env bash
# The manual page documents what zivore-cli --help names: every option, short
# and long, and every exit status.
#   manpage_options_test.sh ZIVORE_CLI PAGE
set -uo pipefail
. "$(dirname "$0")/common.sh"

cli=$1 page=$2
help=$("$cli" --help) || fail "zivore-cli --help failed"
# The page without its roff escapes for hyphens, as the options are read.
text=$(sed 's/\\-/-/g' "$page")

options=$(grep -oE '(^|[[:space:],[])--?[a-zA-Z][a-zA-Z-]*' <<<"$help" | sed 's/^[[:space:],[]*//' | sort -u)
[ -n "$options" ] || fail "found no options in zivore-cli --help"
for option in $options; do
    grep -qE -- "(^|[^a-zA-Z-])${option}([^a-zA-Z-]|$)" <<<"$text" || fail "the manual page does not mention $option"
done

# The exit statuses, from the help's "Exit status:" paragraph.
statuses=$(sed -n '/^Exit status:/,/^$/p' <<<"$help" | grep -oE '(^|[ ,:])[0-9]+ ' | tr -d ' ,:' | sort -u)
[ -n "$statuses" ] || fail "found no exit statuses in zivore-cli --help"
exit_section=$(sed -n '/^\.SH EXIT STATUS/,/^\.SH /p' "$page")
for status in $statuses; do
    grep -qx "\.B $status" <<<"$exit_section" || fail "EXIT STATUS does not describe status $status"
done
finish
