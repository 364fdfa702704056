#!/usr/bin/env bash
# zivore-cli links none of the drawing's libraries (Cairo and what it
# pulls in: fontconfig, FreeType, libpng, pixman, X): they come with its
# picture module, which needs Cairo, and only a picture loads them.
#   linked_libraries_test.sh ZIVORE_CLI [PICTURE_MODULE]
set -uo pipefail
. "$(dirname "$0")/common.sh"

cli=$1 module=${2:-}
need_tool readelf "Debian package binutils"

needed() { readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p'; }
drawing='^lib(cairo|fontconfig|freetype|png|pixman|X|xcb|expat|brotli|bz2|z)'

libraries=$(needed "$cli")
# A reading that finds nothing would pass whatever is linked.
grep -qx 'libc\.so\.[0-9]*' <<<"$libraries" || fail "no libc among zivore-cli's NEEDED entries: [$(echo $libraries)]"
drawn=$(grep -E "$drawing" <<<"$libraries")
[ -z "$drawn" ] || fail "zivore-cli links the drawing's libraries: $(echo $drawn)"
echo "zivore-cli needs: $(echo $libraries)"

if [ -n "$module" ]; then
    grep -q '^libcairo\.so' <<<"$(needed "$module")" || fail "the picture module $module does not link Cairo"
fi
finish
