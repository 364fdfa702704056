#!/usr/bin/env bash
# The two file dialogs from outside, on a virtual X display, as a person uses
# them: typing the start of a name shows the dialog's completion list, and
# Enter confirms the typed name. The dialog closes, nothing of it (the list
# included) stays on the screen, and the next click does what it says: on
# the menu bar's Help it opens the menu. The names land in the boxes, and
# Convert converts with them.
#
#   file-dialogs.sh [--wm WINDOW-MANAGER] PATH-TO-zivore
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=x-session.sh
. "$here/x-session.sh"
if [ "${1:-}" = --wm ]; then need "$2" xprop; fi
on_virtual_display 1024x768 "$0" "$@"
shift
wm=
if [ "$1" = --wm ]; then
    wm=$2
    shift 2
fi
zivore=$1

work=$(mktemp -d "${TMPDIR:-/tmp}/zivore-dialogs.XXXXXX")
pid=
cleanup() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

printf 'v 1 2 3\n' >"$work/model.obj"
printf 'v 4 5 6\n' >"$work/nut_de.obj"
[ -z "$wm" ] || start_window_manager "$wm"

# The pointer out of the way, so that no hint shows; the dialogs open in the
# working folder.
xdotool mousemove 1000 750
cd "$work"
"$zivore" &
pid=$!
main=$(window_named "Polyvance Zivore 3.0") || fail "the main window did not appear"
xdotool windowfocus "$main" 2>/dev/null || true
until_windows "$pid" 1 || fail "the program shows more than its window at start"

# In the dialog that is opening (titled $1), types $2, waits for the
# completion list, and presses Enter: the dialog and the list must go.
enter_with_completion_list() {
    window_named "$1" >/dev/null || fail "the dialog '$1' did not open"
    sleep 0.3
    xdotool type --delay 20 "$2"
    until_windows "$pid" 3 || fail "typing '$2' in '$1' showed no completion list"
    xdotool key Return
    until_gone "$1" || fail "Enter did not close '$1'"
    sleep 0.5
    if ! until_windows "$pid" 1; then
        fail "after Enter in '$1', more than the main window stays on the screen: $(shown_windows "$pid" | tr '\n' ' ')"
    fi
}

# The next click opens the Help menu (and Escape closes it again).
click_opens_help_menu() {
    local WINDOW X Y WIDTH HEIGHT SCREEN
    eval "$(xdotool getwindowgeometry --shell "$main")"
    xdotool mousemove $((X + 12)) $((Y + 8)) click 1
    until_windows "$pid" 2 || fail "after '$1', a click on Help opened no menu"
    xdotool key Escape
    until_windows "$pid" 1 || fail "Escape did not close the Help menu"
    # A second Escape takes the menu bar's highlight away, and the focus is
    # back on the button that opened the dialog.
    xdotool key Escape
    xdotool mousemove 1000 750
}

# Input File (the focus starts in the source box): the open dialog.
xdotool key Tab space
enter_with_completion_list "Open" "model.ob"
click_opens_help_menu "Open"

# Output File: the save dialog, with the name of a file to be made.
xdotool key Tab space
enter_with_completion_list "Save As" "nut_d"
click_opens_help_menu "Save As"

# To the Convert button: the names are in the boxes.
xdotool key Tab Tab space
window_named "Zivore" >/dev/null || fail "no notice after Convert"
xdotool key Return
until_gone "Zivore" || fail "Enter did not close the notice"
[ -f "$work/nut_d.obj" ] || fail "Convert wrote no nut_d.obj: $(ls "$work" | tr '\n' ' ')"
[ "$(tail -n +2 "$work/nut_d.obj")" = "v 100 200 300" ] || fail "nut_d.obj is not model.obj scaled"
[ "$(cat "$work/nut_de.obj")" = "v 4 5 6" ] || fail "nut_de.obj changed"
echo "file dialogs${wm:+ under $wm}: ok"
