#!/usr/bin/env bash
# zivore.exe under Wine on a virtual X display with openbox, from outside as
# a user would: xdotool types and presses keys, the boxes' texts are read
# from the clipboard (Ctrl+C copies a notice or error box, as on Windows),
# and screenshots are compared with the Qt window's.
#
#   wine-window.sh --check Window|LooksLikeQt --wine WINE --prefix PREFIX \
#       --window zivore.exe --cli zivore-cli.exe --layout LayoutDump.exe [--qt QT-zivore]
#
# Window: the window opens at 218,138 with its outer size 440 x 425; the open
# and save dialogs open centred a third of the way down the screen, fill
# the boxes (the save dialog's name gets its .obj) and open again with the
# name chosen last; typing
# both names and a scale and pressing Convert shows "Conversion Complete" and
# writes what zivore-cli.exe writes; a bad scale shows its error box; Exit
# ends the program with status 0; zivore.exe MODEL.obj fills the source box;
# --help and --version print their text.
# LooksLikeQt: every control stands where the Qt window's does, within 3
# pixels, in the same focus state.
#
# PREFIX is the Wine prefix the window runs in, made at the first run, with
# the window frames drawn by Wine as Windows draws them (no window manager
# decoration), so that the frame on the screen is the window's outer size.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../x-session.sh
. "$here/../x-session.sh"

original=("$@")
check= wine= prefix= window= cli= layout= qt=
inside=0
while [ $# -gt 0 ]; do
    case $1 in
    --inside) inside=1 ;;
    --check) check=${2-}; shift ;;
    --wine) wine=$2; shift ;;
    --prefix) prefix=$2; shift ;;
    --window) window=$2; shift ;;
    --cli) cli=$2; shift ;;
    --layout) layout=$2; shift ;;
    --qt) qt=${2-}; [ $# -gt 1 ] && shift ;;
    *) fail "unknown argument $1" ;;
    esac
    shift
done

if [ "$inside" = 0 ]; then
    [ -n "$wine" ] && [ -x "$wine" ] || skip "Wine is not installed (scripts/setup installs wine and wine64)"
    need openbox xclip convert import python3
    if [ "$check" = LooksLikeQt ]; then
        [ -n "$qt" ] || skip "no Qt window to compare with: configure with -DZIVORE_QT_WINDOW=PATH-TO-build/ui/zivore"
        [ -x "$qt" ] || skip "the Qt window $qt is not built"
    fi
    on_virtual_display 1024x768 "$0" "${original[@]}"
fi
: >"$ZIVORE_X_STARTED"

export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
make_work_folder wine-window
wineserver=$(dirname "$(readlink -f "$wine")")/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver || true)
# At the end, whatever this prefix still runs (a box left open by a failed
# check) is ended with it.
trap 'remove_work_folder; [ -z "$wineserver" ] || "$wineserver" -k 2>/dev/null || true' EXIT
start_window_manager openbox
xdotool mousemove 1000 750

if [ ! -f "$prefix/system.reg" ]; then
    "$wine" wineboot --init >/dev/null 2>&1 || fail "wineboot could not make the Wine prefix $prefix"
    "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /t REG_SZ /d N /f >/dev/null 2>&1 ||
        fail "the Wine prefix's window frames could not be set"
    [ -z "$wineserver" ] || "$wineserver" -w
fi

# The work folder as Windows names it: drive Z: is the root.
winpath() { printf 'Z:%s' "${1//\//\\}"; }

start_window() {
    "$wine" "$window" "$@" >"$work/window.log" 2>&1 &
    pid=$!
    main=$(window_named "Polyvance Zivore 3.0") || fail "the main window did not appear"
    xdotool windowactivate --sync "$main" 2>/dev/null || xdotool windowfocus "$main" 2>/dev/null || true
    sleep 0.7
}
# Waits for the program's exit; its status in `status`.
wait_for_exit() {
    status=0
    until_ended "$pid" || fail "the program did not end"
    wait "$pid" || status=$?
    pid=
}
# The text of the box titled "Zivore" now showing, by Ctrl+C; then Enter closes it.
box_text() {
    local box
    box=$(window_named Zivore) || fail "no box appeared ($1)"
    xdotool windowactivate --sync "$box" 2>/dev/null || true
    sleep 0.3
    printf '' | xclip -selection clipboard
    xdotool key ctrl+c
    sleep 0.5
    text=$(xclip -o -selection clipboard 2>/dev/null | tr -d '\r')
    xdotool key Return
    until_gone Zivore || fail "Enter did not close the box ($1)"
    sleep 0.3
}
# The text of the box that has the focus after KEY (none: where it is), by
# selecting it all and Ctrl+C.
copied_box() {
    printf '' | xclip -selection clipboard
    [ -z "$1" ] || xdotool key "$1"
    xdotool key End shift+Home ctrl+c
    sleep 0.4
    xclip -o -selection clipboard 2>/dev/null | tr -d '\r'
}
# A screenshot of the screen as a binary PPM.
shoot() {
    xdotool mousemove 1000 750
    sleep 0.6
    import -window root "$work/$1.png"
    convert "$work/$1.png" "$work/$1.ppm"
}

case $check in
Window)
    out=$("$wine" "$window" --help 2>/dev/null | tr -d '\r') || fail "zivore.exe --help ended with status $?"
    grep -q '^Usage: zivore.exe \[FILE \[DESTINATION\]\]$' <<<"$out" || fail "zivore.exe --help printed: $out"
    out=$("$wine" "$window" --version 2>/dev/null | tr -d '\r') || fail "zivore.exe --version ended with status $?"
    [[ "$out" =~ ^zivore\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "zivore.exe --version printed: $out"

    printf 'v 1 2 3\r\nv 0.5 -0.25 1e2 0.8\r\nf 1 2 3\r\n' >"$work/model.obj"
    start_window
    frame_of "$main"
    [ "$FX,$FY" = "218,138" ] || fail "the window opened at $FX,$FY, not at 218,138"
    [ "${FW}x$FH" = "440x425" ] || fail "the window's outer size is ${FW}x$FH, not 440x425"

    # The focus starts in FromFile; Tab goes on to Input File, Output File,
    # ToFile, then (enabled by now) Convert, and the scale box, whose text it
    # selects.
    xdotool type --delay 15 "$(winpath "$work/model.obj")"
    xdotool key Tab Tab Tab
    xdotool type --delay 15 "$(winpath "$work/scaled")"
    xdotool key Tab Tab
    xdotool type --delay 15 "2.54"
    xdotool key shift+Tab space
    box_text "after Convert"
    [ "$(sed -n 4p <<<"$text")" = "Conversion Complete" ] || fail "Convert showed: $text"
    [ -f "$work/scaled.obj" ] || fail "no scaled.obj: the destination did not get its .obj ending"
    "$wine" "$cli" --scale 2.54 "$(winpath "$work/model.obj")" "$(winpath "$work/by-cli.obj")" >/dev/null 2>&1 ||
        fail "zivore-cli.exe failed"
    cmp -s "$work/scaled.obj" "$work/by-cli.obj" || fail "the window wrote other bytes than zivore-cli.exe"

    # A bad scale: the focus is back on Convert; Tab selects the scale text.
    xdotool key Tab
    xdotool type "x"
    box_text "after a bad scale"
    [ "$(sed -n 4p <<<"$text")" = "'x' is not a valid floating point value." ] ||
        fail "a bad scale showed: $text"

    # Tab on to the checked radio button and Exit, which ends the program.
    xdotool key Tab Tab space
    wait_for_exit
    [ "$status" = 0 ] || fail "Exit ended the program with status $status"

    # The dialogs: each opens centred across the screen, a third of the way
    # down the free space, and again with the name chosen in it last time.
    start_window
    xdotool key Tab space
    dialog=$(window_named Open) || fail "Input File opened no dialog"
    frame_of "$dialog"
    [ "$FX,$FY" = "$(((1024 - FW) / 2)),$(((768 - FH) / 3))" ] || fail "the open dialog is at $FX,$FY (${FW}x$FH)"
    xdotool type --delay 15 "$(winpath "$work/model.obj")"
    xdotool key Return
    until_gone Open || fail "the open dialog did not close"
    sleep 0.3
    [ "$(copied_box shift+Tab)" = "$(winpath "$work/model.obj")" ] || fail "the open dialog did not fill the source box"
    xdotool key Tab space
    window_named Open >/dev/null || fail "Input File opened no dialog the second time"
    sleep 0.5
    [ "$(copied_box "")" = "model.obj" ] || fail "the open dialog did not open with the name chosen last"
    xdotool key Escape
    until_gone Open || fail "Escape did not close the open dialog"
    # The window takes the focus back once the dialog is gone.
    sleep 0.5
    xdotool key Tab space
    window_named "Save As" >/dev/null || fail "Output File opened no dialog"
    xdotool type --delay 15 "$(winpath "$work/saved")"
    xdotool key Return
    until_gone "Save As" || fail "the save dialog did not close"
    sleep 0.3
    [ "$(copied_box Tab)" = "$(winpath "$work/saved.obj")" ] || fail "the save dialog's name did not end in .obj"
    xdotool key alt+F4
    wait_for_exit

    # A name on the command line fills the source box.
    start_window "$(winpath "$work/model.obj")"
    printf '' | xclip -selection clipboard
    xdotool key End shift+Home ctrl+c
    sleep 0.5
    [ "$(xclip -o -selection clipboard 2>/dev/null)" = "$(winpath "$work/model.obj")" ] ||
        fail "zivore.exe MODEL.obj did not fill the source box"
    xdotool key alt+F4
    wait_for_exit
    [ "$status" = 0 ] || fail "Alt+F4 ended the program with status $status"
    echo "the Win32 window under Wine: ok"
    ;;
LooksLikeQt)
    "$wine" "$layout" 13 2>/dev/null | tr -d '\r' >"$work/layout.txt"
    [ -s "$work/layout.txt" ] || fail "LayoutDump.exe printed nothing"
    convert "$here/../../../ui/resources/logo.bmp" -crop 153x49+0+0 +repage "$work/logo.ppm"
    # Two states of each window: as it opens (the caret in FromFile), and
    # with the focus moved on to Enlarge. Each control is compared where it
    # has no focus.
    for program in qt win32; do
        if [ $program = qt ]; then
            LANG=C.UTF-8 LC_ALL=C.UTF-8 QT_QPA_PLATFORM=xcb QT_QPA_PLATFORMTHEME= "$qt" >/dev/null 2>&1 &
            pid=$!
            main=$(window_named "Polyvance Zivore 3.0") || fail "the Qt window did not appear"
            xdotool windowactivate --sync "$main" 2>/dev/null || true
            sleep 0.7
        else
            start_window
        fi
        shoot $program-start
        xdotool key Tab Tab Tab Tab Tab
        shoot $program-enlarge
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        pid=
        until_gone "Polyvance Zivore 3.0" || fail "the $program window did not close"
    done
    grep -v '^FromFile ' "$work/layout.txt" >"$work/layout-start.txt"
    grep -v '^Enlarge ' "$work/layout.txt" >"$work/layout-enlarge.txt"
    status=0
    for state in start enlarge; do
        echo "== as $([ $state = start ] && echo "it opens" || echo "the focus is on Enlarge")"
        python3 "$here/compare-windows.py" "$work/qt-$state.ppm" "$work/win32-$state.ppm" \
            "$work/layout-$state.txt" "$work/logo.ppm" 3 || status=1
    done
    if [ -n "${ZIVORE_SHOTS:-}" ]; then
        mkdir -p "$ZIVORE_SHOTS"
        cp "$work"/*.png "$ZIVORE_SHOTS"/
    fi
    [ "$status" = 0 ] || fail "the Win32 window's controls are not where the Qt window's are"
    echo "the Win32 window's controls stand where the Qt window's do"
    ;;
*)
    fail "unknown check $check"
    ;;
esac
