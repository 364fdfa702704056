# Shared by the window tests that drive the program from outside on a virtual
# X display (sourced, not run). A test script calls
#
#   on_virtual_display WIDTHxHEIGHT "$0" "$@"
#
# first: outside the display it starts Xvfb at that size and runs the script
# again inside it (with --inside before the arguments), and exits with the
# script's status there; inside it returns. Where Xvfb, xdotool or a tool the
# script names cannot run, the test is skipped with status 77.

skip() {
    echo "SKIP: $*" >&2
    exit 77
}
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Inside the display, after on_virtual_display: reads the arguments the
# script was run again with, "--inside [--wm WINDOW-MANAGER] PATH-TO-zivore",
# into wm (empty for none) and zivore.
take_arguments() {
    shift
    wm=
    if [ "$1" = --wm ]; then
        wm=$2
        shift 2
    fi
    zivore=$1
}

# Makes the folder `work` (zivore-NAME.* in the temporary folder) for the
# script's files; at the script's exit the program it started as `pid`, if
# any, is stopped and the folder removed.
make_work_folder() {
    work=$(mktemp -d "${TMPDIR:-/tmp}/zivore-$1.XXXXXX")
    pid=
    trap 'remove_work_folder' EXIT
}
remove_work_folder() {
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
    rm -rf "$work"
}

# Skips unless every named program is there.
need() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed (scripts/setup installs it)"
    done
}

on_virtual_display() {
    local size=$1 script=$2
    shift 2
    if [ "${1:-}" = --inside ]; then
        : >"$ZIVORE_X_STARTED"
        return 0
    fi
    need xvfb-run xdotool xwininfo xprop
    local started status=0
    started=$(mktemp "${TMPDIR:-/tmp}/zivore-x.XXXXXX")
    rm -f "$started"
    ZIVORE_X_STARTED=$started xvfb-run -a -s "-screen 0 ${size}x24" "$script" --inside "$@" || status=$?
    if [ ! -e "$started" ]; then
        skip "the virtual X display did not start"
    fi
    rm -f "$started"
    exit "$status"
}

# The program's windows on the screen, one id a line, none when there are none.
shown_windows() {
    xdotool search --onlyvisible --pid "$1" 2>/dev/null || true
}
# Waits (up to 20 s) for a shown window with exactly this title; prints its id.
window_named() {
    timeout 20 xdotool search --sync --onlyvisible --name "^$1\$" | head -n 1
}
# Waits (up to 20 s) until no window with exactly this title is shown.
until_gone() {
    for _ in $(seq 200); do
        xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    return 1
}
# Waits (up to 10 s) until the program shows exactly `count` windows.
until_windows() {
    local pid=$1 count=$2
    for _ in $(seq 100); do
        [ "$(shown_windows "$pid" | wc -l)" -eq "$count" ] && return 0
        sleep 0.1
    done
    return 1
}
# Waits (up to 20 s) until the process has ended.
until_ended() {
    for _ in $(seq 200); do
        kill -0 "$1" 2>/dev/null || return 0
        sleep 0.1
    done
    return 1
}

# Starts a window manager for the rest of the session.
start_window_manager() {
    need "$1"
    "$1" >/dev/null 2>&1 &
    for _ in $(seq 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
        sleep 0.1
    done
    fail "the window manager $1 did not start"
}

# The place and size of a window's own area on the screen (not counting the
# window manager's frame) as the shell variables WX, WY, WW, WH. (xwininfo
# tells where a framed window is; xdotool counts the frame's offset twice.)
geometry_of() {
    local info
    info=$(xwininfo -id "$1") || return 1
    WX=$(sed -n 's/^ *Absolute upper-left X: *//p' <<<"$info")
    WY=$(sed -n 's/^ *Absolute upper-left Y: *//p' <<<"$info")
    WW=$(sed -n 's/^ *Width: *//p' <<<"$info")
    WH=$(sed -n 's/^ *Height: *//p' <<<"$info")
}

# The frame of a window (its outer rectangle, the window manager's frame
# included) as the shell variables FX, FY, FW, FH.
frame_of() {
    local left=0 right=0 top=0 bottom=0 extents
    geometry_of "$1" || return 1
    extents=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p' | tr -d ' ')
    if [ -n "$extents" ]; then
        IFS=, read -r left right top bottom <<<"$extents"
    fi
    FX=$((WX - left)) FY=$((WY - top)) FW=$((WW + left + right)) FH=$((WH + top + bottom))
}
