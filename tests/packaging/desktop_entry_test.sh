#!/usr/bin/env bash
# desktop-file-validate (Debian package desktop-file-utils) accepts the entry
# without errors, warnings or hints, and the entry lets a file manager open
# OBJ models with the window: it names their MIME type and passes the file.
#   desktop_entry_test.sh ENTRY
set -uo pipefail
. "$(dirname "$0")/common.sh"

entry=$1
need_tool desktop-file-validate "Debian package desktop-file-utils"
out=$(desktop-file-validate "$entry" 2>&1)
status=$?
[ "$status" -eq 0 ] || fail "desktop-file-validate exits with $status"
[ -z "$out" ] || fail "desktop-file-validate says: $out"

mime=$(desktop_key "$entry" MimeType)
tr ';' '\n' <<<"$mime" | grep -qx 'model/obj' || fail "MimeType '$mime' does not list model/obj"
exec=$(desktop_key "$entry" Exec)
# One file at a time: the window takes one model as its first argument.
[ "$exec" = "zivore %f" ] || fail "Exec is '$exec', not 'zivore %f'"
finish
