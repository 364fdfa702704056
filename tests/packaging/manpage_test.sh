#!/usr/bin/env bash
# Each manual page is clean roff: groff with every warning on (or man-db's
# man --warnings when groff is missing) says nothing about it.
#   manpage_test.sh PAGE...
set -uo pipefail
. "$(dirname "$0")/common.sh"

check_page() {
    local page=$1 out status tool long
    if command -v groff >/dev/null 2>&1; then
        out=$(groff -man -ww -z -Tutf8 "$page" 2>&1)
        status=$?
        tool=groff
    elif command -v man >/dev/null 2>&1; then
        out=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
        status=$?
        tool=man
    else
        skip "neither groff (Debian package groff-base) nor man (man-db) is installed"
    fi
    [ "$status" -eq 0 ] || fail "$tool exits with $status on $page"
    [ -z "$out" ] || fail "$tool warns on $page: $out"
    # Rendered for a terminal of 80 columns, no line runs past the right margin.
    if command -v man >/dev/null 2>&1; then
        long=$(MANWIDTH=80 LC_ALL=C man -l "$page" 2>/dev/null | sed 's/.\x08//g' | awk 'length($0) > 80')
        [ -z "$long" ] || fail "lines of $page wider than 80 columns: $long"
    fi
}

for page in "$@"; do
    check_page "$page"
done
finish
