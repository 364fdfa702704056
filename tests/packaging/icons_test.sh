#!/usr/bin/env bash
# The scalable icon is a picture rsvg-convert (Debian package librsvg2-bin)
# can draw, and the PNGs kept beside it were rendered from it as it is now:
# scripts/render-icons notes the SVG's hash when it renders them.
#   icons_test.sh ICON_FOLDER
set -uo pipefail
. "$(dirname "$0")/common.sh"

icons=$1
need_tool sha256sum "Debian package coreutils"
(cd "$icons" && sha256sum --check --quiet rendered-from.sha256) >/dev/null 2>&1 ||
    fail "the PNGs in $icons/hicolor were not rendered from this zivore.svg: run scripts/render-icons"

need_tool rsvg-convert "Debian package librsvg2-bin"
make_temp_dir
for size in 16 256; do
    if rsvg-convert --width "$size" --height "$size" --format png --output "$work/$size.png" "$icons/zivore.svg" \
        2>"$work/rsvg.log"; then
        [ "$(png_size "$work/$size.png")" = "$size $size" ] || fail "zivore.svg drawn at $size pixels is no $size x $size PNG"
    else
        fail "rsvg-convert cannot draw zivore.svg: $(cat "$work/rsvg.log")"
    fi
done
finish
