#!/usr/bin/env bash
# The program as a person at the keyboard uses it, from outside, on a virtual
# X display: the focus starts in the source box; typing a source name, Tab
# three times, a destination name, Tab and Space converts, the notice shows
# and Enter closes it. Then, right after a fresh start, Tab six times reaches
# Exit and Space ends the program with status 0.
#
#   keyboard-path.sh PATH-TO-zivore
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../x-session.sh
. "$here/../x-session.sh"
on_virtual_display 1024x768 "$0" "$@"
take_arguments "$@"

make_work_folder keyboard

start() {
    "$zivore" &
    pid=$!
    local window
    window=$(window_named "Polyvance Zivore 3.0") || fail "the main window did not appear"
    xdotool windowfocus "$window" 2>/dev/null || true
}

printf 'v 1 2 3\n' >"$work/model.obj"

# A conversion by keyboard alone.
start
xdotool type --delay 10 "$work/model.obj"
xdotool key Tab Tab Tab
xdotool type --delay 10 "$work/scaled"
xdotool key Tab space
# The boxes' caption is the application title, made from the program's name.
window_named "Zivore" >/dev/null || fail "no notice after Convert"
xdotool key Return
until_gone "Zivore" || fail "Enter did not close the notice"
[ -f "$work/scaled.obj" ] || fail "the destination was not renamed to scaled.obj"
header=$(head -n 1 "$work/scaled.obj")
case "$header" in
"# Scaled by Polyvance Ruvor by Vek: "*" Scale factor =  1.00000000000000E+0002"$'\r') ;;
*) fail "unexpected header: $header" ;;
esac
[ "$(tail -n +2 "$work/scaled.obj")" = "v 100 200 300" ] || fail "the vertex line was not scaled"
[ "$(cat "$work/model.obj")" = "v 1 2 3" ] || fail "the source changed"
kill "$pid"
wait "$pid" 2>/dev/null || true
pid=

# Tab six times from the source box reaches Exit; Space quits with status 0.
start
xdotool key Tab Tab Tab Tab Tab Tab space
for _ in $(seq 200); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "Space at the sixth Tab stop did not end the program"
status=0
wait "$pid" || status=$?
pid=
[ "$status" -eq 0 ] || fail "the program ended with status $status"
echo "keyboard path: ok"
