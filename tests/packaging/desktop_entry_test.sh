#!/usr/bin/env bash
# desktop-file-validate (Debian package desktop-file-utils) accepts the entry
# without errors, warnings or hints.
#   desktop_entry_test.sh ENTRY
set -uo pipefail
. "$(dirname "$0")/common.sh"

need_tool desktop-file-validate "Debian package desktop-file-utils"
out=$(desktop-file-validate "$1" 2>&1)
status=$?
[ "$status" -eq 0 ] || fail "desktop-file-validate exits with $status"
[ -z "$out" ] || fail "desktop-file-validate says: $out"
finish
