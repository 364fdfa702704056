# Shared by the packaging tests: failure counting, skipping and the checks of
# an installed tree. Sourced, not run.

SKIP=77
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

skip() {
    echo "SKIP: $*"
    exit "$SKIP"
}

need_tool() {
    command -v "$1" >/dev/null 2>&1 || skip "$1 is not installed${2:+ ($2)}"
}

# A fresh folder removed when the test ends, however it ends.
make_temp_dir() {
    work=$(mktemp -d "${TMPDIR:-/tmp}/zivore-packaging.XXXXXX")
    trap 'rm -rf "$work"' EXIT
}

# The width and height of a PNG, from its IHDR chunk, as "W H".
png_size() {
    local signature
    signature=$(od -An -tx1 -N8 "$1" | tr -d ' \n')
    [ "$signature" = 89504e470d0a1a0a ] || return 1
    echo $(( $(od -An -tu4 --endian=big -j16 -N4 "$1") )) $(( $(od -An -tu4 --endian=big -j20 -N4 "$1") ))
}

# The value of KEY in the [Desktop Entry] group of a desktop file.
desktop_key() {
    sed -n "/^\[Desktop Entry\]/,/^\[/{s/^$2=//p}" "$1" | head -n 1
}

# Checks the files of an installation under ROOT (a prefix, or the root of an
# unpacked package with PREFIX usr): the programs, the manual page and, with
# the desktop program, its desktop entry and icon, and that the entry names
# the installed program and icon. Uses ZIVORE_BINDIR, ZIVORE_MANDIR,
# ZIVORE_DATADIR, ZIVORE_WITH_UI and ZIVORE_ICON_UNAVAILABLE.
icon_skipped=""
check_installed_tree() {
    local root=$1
    local bin=$root/$ZIVORE_BINDIR man1=$root/$ZIVORE_MANDIR/man1 data=$root/$ZIVORE_DATADIR

    [ -x "$bin/zivore-cli" ] || fail "$ZIVORE_BINDIR/zivore-cli is missing or not executable"
    if [ -f "$man1/zivore-cli.1.gz" ]; then
        gzip -t "$man1/zivore-cli.1.gz" || fail "$ZIVORE_MANDIR/man1/zivore-cli.1.gz is no gzip file"
        zcat "$man1/zivore-cli.1.gz" | grep -q '^\.TH ZIVORE-CLI 1 ' ||
            fail "$ZIVORE_MANDIR/man1/zivore-cli.1.gz is not the zivore-cli manual page"
    elif [ -f "$man1/zivore-cli.1" ]; then
        grep -q '^\.TH ZIVORE-CLI 1 ' "$man1/zivore-cli.1" ||
            fail "$ZIVORE_MANDIR/man1/zivore-cli.1 is not the zivore-cli manual page"
    else
        fail "the manual page $ZIVORE_MANDIR/man1/zivore-cli.1(.gz) is missing"
    fi

    local entry=$data/applications/zivore.desktop
    local icon=$data/icons/hicolor/32x32/apps/zivore.png
    if [ "$ZIVORE_WITH_UI" != 1 ]; then
        [ ! -e "$bin/zivore" ] || fail "$ZIVORE_BINDIR/zivore is installed by a build without the desktop program"
        [ ! -e "$entry" ] || fail "the desktop entry is installed by a build without the desktop program"
        return 0
    fi

    [ -x "$bin/zivore" ] || fail "$ZIVORE_BINDIR/zivore is missing or not executable"
    if [ ! -f "$entry" ]; then
        fail "$ZIVORE_DATADIR/applications/zivore.desktop is missing"
    else
        local exec icon_name
        exec=$(desktop_key "$entry" Exec)
        exec=${exec%% *}
        [ -x "$bin/$exec" ] || fail "the desktop entry's Exec ($exec) is no installed program"
        icon_name=$(desktop_key "$entry" Icon)
        [ "$icon_name" = zivore ] || fail "the desktop entry's Icon is '$icon_name', the icon is installed as zivore.png"
    fi
    if [ -f "$ZIVORE_ICON_UNAVAILABLE" ]; then
        icon_skipped="the icon was not built: $(cat "$ZIVORE_ICON_UNAVAILABLE")"
        [ ! -e "$icon" ] || fail "an icon is installed, but the build said it could not make one"
    elif [ ! -f "$icon" ]; then
        fail "$ZIVORE_DATADIR/icons/hicolor/32x32/apps/zivore.png is missing"
    else
        local size
        size=$(png_size "$icon") || fail "zivore.png is no PNG file"
        [ -z "$size" ] || [ "$size" = "32 32" ] || fail "zivore.png is $size pixels, not 32 32"
    fi
}

# Ends the test: failed when a check failed, skipped when the icon could not
# be checked, passed otherwise.
finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures check(s) failed" >&2
        exit 1
    fi
    [ -z "$icon_skipped" ] || skip "every other check passed; $icon_skipped"
    echo "all checks passed"
    exit 0
}
