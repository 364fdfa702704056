#!/usr/bin/env bash
# The two file dialogs from outside, on a virtual X display, as a person uses
# them: typing the start of a name shows the dialog's completion list, and
# Enter confirms the typed name. The dialog closes, nothing of it (the list
# included) stays on the screen, and the next click does what it says: the
# one on Output File after the open dialog opens the save dialog, and the one
# on Convert after the save dialog converts with the two names.
#
#   file-dialogs.sh [--wm WINDOW-MANAGER] PATH-TO-zivore
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../x-session.sh
. "$here/../x-session.sh"
if [ "${1:-}" = --wm ]; then need "$2"; fi
on_virtual_display 1024x768 "$0" "$@"
take_arguments "$@"

make_work_folder dialogs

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

# Clicks the middle of a control of the main window, given by its designed
# place (the layout test holds the window to it at this display's font): the
# canvas starts below the menu bar.
click_control() {
    local WX WY WW WH
    geometry_of "$main"
    xdotool mousemove $((WX + $1)) $((WY + menu_bar + $2)) click 1
    sleep 0.3
    xdotool mousemove 1000 750
}
menu_bar=18
output_button="$((326 + 37)) $((128 + 12))"
convert_button="$((326 + 37)) $((328 + 12))"

# Input File (the focus starts in the source box): the open dialog; then the
# next click, on Output File, opens the save dialog.
xdotool key Tab space
enter_with_completion_list "Open" "model.obj"
# Without a window manager nobody gives the main window the focus back.
[ -n "$wm" ] || xdotool windowfocus "$main"
# shellcheck disable=SC2086
click_control $output_button
enter_with_completion_list "Save As" "nut_d"
[ -n "$wm" ] || xdotool windowfocus "$main"

# The next click, on Convert, converts with the names from the dialogs.
# shellcheck disable=SC2086
click_control $convert_button
window_named "Zivore" >/dev/null || fail "the click on Convert after the save dialog converted nothing"
xdotool key Return
until_gone "Zivore" || fail "Enter did not close the notice"
[ -f "$work/nut_d.obj" ] || fail "Convert wrote no nut_d.obj: $(ls "$work" | tr '\n' ' ')"
[ "$(tail -n +2 "$work/nut_d.obj")" = "v 100 200 300" ] || fail "nut_d.obj is not model.obj scaled"
[ "$(cat "$work/nut_de.obj")" = "v 4 5 6" ] || fail "nut_de.obj changed"
[ "$(cat "$work/model.obj")" = "v 1 2 3" ] || fail "model.obj changed"
echo "file dialogs${wm:+ under $wm}: ok"
