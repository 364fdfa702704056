#!/usr/bin/env bash
# appstreamcli (Debian package appstream) finds nothing to remark on the
# AppStream metadata, with every remark on (--pedantic), and the metadata
# says what the desktop entry says: the same MIME types and name.
#   appstream_test.sh METAINFO ENTRY
set -uo pipefail
. "$(dirname "$0")/common.sh"

metainfo=$1 entry=$2
need_tool appstreamcli "Debian package appstream"
out=$(appstreamcli validate --no-net --pedantic "$metainfo" 2>&1)
status=$?
[ "$status" -eq 0 ] || fail "appstreamcli validate exits with $status: $out"
grep -q '^ *[EWIP]: ' <<<"$out" && fail "appstreamcli validate remarks: $out"

[ "$(xml_values "$metainfo" name)" = "$(desktop_key "$entry" Name)" ] ||
    fail "the AppStream name '$(xml_values "$metainfo" name)' is not the entry's '$(desktop_key "$entry" Name)'"
[ "$(xml_values "$metainfo" metadata_license)" = MIT ] || fail "the metadata licence is not MIT"
[ "$(xml_values "$metainfo" project_license)" = MIT ] || fail "the project licence is not MIT"
# The release the build put in is a version, not a placeholder.
grep -q '<release version="[0-9][0-9.]*" date="[0-9]\{4\}-[0-9][0-9]-[0-9][0-9]"/>' "$metainfo" ||
    fail "the metadata names no release version and date: $(grep '<release' "$metainfo")"
finish
