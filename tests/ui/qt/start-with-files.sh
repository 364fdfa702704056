#!/usr/bin/env bash
# The program started with file names, from outside on a virtual X display:
# with a source and a destination the boxes are filled, and a click on
# Convert converts at once. Qt's own options still work: -geometry places the
# window's frame, at its designed size, and is taken for no file name.
# --help and --version print their text and exit, without a display; after
# "--" a name that starts with a dash is a file name.
#
#   start-with-files.sh [--wm WINDOW-MANAGER] PATH-TO-zivore
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../x-session.sh
. "$here/../x-session.sh"
if [ "${1:-}" = --wm ]; then need "$2"; fi
on_virtual_display 1024x768 "$0" "$@"
take_arguments "$@"

make_work_folder start
printf 'v 1 2 3\n' >"$work/model.obj"
[ -z "$wm" ] || start_window_manager "$wm"
xdotool mousemove 1000 750

start() {
    "$zivore" "$@" &
    pid=$!
    main=$(window_named "Polyvance Zivore 3.0") || fail "the main window did not appear"
    xdotool windowfocus "$main" 2>/dev/null || true
    sleep 0.5
}
stop() {
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    pid=
}
# A click on the middle of the Convert button (its designed place, below the
# menu bar).
click_convert() {
    local WX WY WW WH
    geometry_of "$main"
    xdotool mousemove $((WX + 326 + 37)) $((WY + 18 + 328 + 12)) click 1
    xdotool mousemove 1000 750
}

# Without a display: only the text, and status 0.
out=$(DISPLAY= "$zivore" --help) || fail "zivore --help ended with status $?"
grep -q '^Usage: zivore \[FILE \[DESTINATION\]\]$' <<<"$out" || fail "zivore --help printed: $out"
out=$(DISPLAY= "$zivore" --version) || fail "zivore --version ended with status $?"
[[ "$out" =~ ^zivore\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "zivore --version printed: $out"

cd "$work"
cp model.obj ./-dash.obj
start -- -dash.obj "$work/dashed"
click_convert
window_named "Zivore" >/dev/null || fail "Convert did not convert the file named after --"
xdotool key Return
until_gone "Zivore" || fail "Enter did not close the notice"
[ "$(tail -n +2 "$work/dashed.obj")" = "v 100 200 300" ] || fail "dashed.obj is not -dash.obj scaled"
stop

start -geometry +40+60 model.obj "$work/scaled"
frame_of "$main"
[ "$FX,$FY" = "40,60" ] || fail "-geometry +40+60 put the frame at $FX,$FY"
[ "${FW}x$FH" = "440x425" ] || fail "the frame is ${FW}x$FH, not the designed 440x425"
click_convert
window_named "Zivore" >/dev/null || fail "Convert did not convert the files named on the command line"
xdotool key Return
until_gone "Zivore" || fail "Enter did not close the notice"
[ "$(tail -n +2 "$work/scaled.obj")" = "v 100 200 300" ] || fail "scaled.obj is not model.obj scaled"
stop
echo "start with files${wm:+ under $wm}: ok"
