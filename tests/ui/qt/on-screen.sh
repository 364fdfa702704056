#!/usr/bin/env bash
# On a screen too small for the designed place (QT_SCALE_FACTOR=2 on 1280 x
# 1024, from outside on a virtual X display), the main window's frame, the
# open dialog's and the About notice's lie wholly on the screen: the close box
# and the bottom row of buttons can be reached.
#
#   on-screen.sh [--wm WINDOW-MANAGER] PATH-TO-zivore
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../x-session.sh
. "$here/../x-session.sh"
if [ "${1:-}" = --wm ]; then need "$2"; fi
on_virtual_display 1280x1024 "$0" "$@"
take_arguments "$@"

pid=
cleanup() { [ -n "$pid" ] && kill "$pid" 2>/dev/null || true; }
trap cleanup EXIT
[ -z "$wm" ] || start_window_manager "$wm"
xdotool mousemove 1270 1010

# Fails unless the frame of the window titled $1 lies within the screen.
on_screen() {
    local window
    window=$(window_named "$1") || fail "'$1' did not appear"
    sleep 0.5
    frame_of "$window"
    if [ "$FX" -lt 0 ] || [ "$FY" -lt 0 ] || [ $((FX + FW)) -gt 1280 ] || [ $((FY + FH)) -gt 1024 ]; then
        fail "the frame of '$1' (${FW}x$FH at $FX,$FY) reaches past the 1280x1024 screen"
    fi
}

QT_SCALE_FACTOR=2 "$zivore" &
pid=$!
on_screen "Polyvance Zivore 3.0"
main=$(window_named "Polyvance Zivore 3.0")
# The designed 440 x 425 (880 x 850 on this screen) still fits: the window is
# moved, not made smaller (a frame of odd pixels rounds by one at this scale).
near() { [ $(($1 - $2)) -le 2 ] && [ $(($2 - $1)) -le 2 ]; }
near "$FW" 880 && near "$FH" 850 || fail "the main window's frame is ${FW}x$FH, not 880x850"
xdotool windowfocus "$main" 2>/dev/null || true

# Input File (the focus starts in the source box).
xdotool key Tab space
on_screen "Open"
xdotool key Escape
until_gone "Open" || fail "Escape did not close the open dialog"

# Help, About: the notice.
[ -n "$wm" ] || xdotool windowfocus "$main"
geometry_of "$main"
xdotool mousemove $((WX + 24)) $((WY + 16)) click 1
sleep 0.5
xdotool key Down Return
on_screen "Zivore"
xdotool key Return
until_gone "Zivore" || fail "Enter did not close the About notice"
echo "on screen${wm:+ under $wm}: ok"
