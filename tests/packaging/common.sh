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

# The value of a one-line XML element, <NAME>value</NAME>, each on a line.
xml_values() {
    sed -n "s|^[[:space:]]*<$2>\\([^<]*\\)</$2>[[:space:]]*\$|\\1|p" "$1"
}

# Checks that FILE, or FILE.gz, is the manual page TITLE(1); SHOWN names it
# in failures.
check_manpage() {
    local file=$1 title=$2 shown=$3
    if [ -f "$file.gz" ]; then
        gzip -t "$file.gz" || fail "$shown.gz is no gzip file"
        # grep reads the whole text: with -q it would stop at the title line,
        # and zcat, still writing, would end by SIGPIPE and fail the pipeline.
        zcat "$file.gz" | grep "^\.TH $title 1 " >/dev/null || fail "$shown.gz is not the manual page $title(1)"
    elif [ -f "$file" ]; then
        grep -q "^\.TH $title 1 " "$file" || fail "$shown is not the manual page $title(1)"
    else
        fail "the manual page $shown(.gz) is missing"
    fi
}

# The licence and the Debian files in share/doc/zivore: LICENSE, a DEP-5
# copyright file whose licence text is the LICENSE's, and a changelog.
check_documents() {
    local doc=$1/doc/zivore shown=$ZIVORE_DATADIR/doc/zivore
    if [ ! -f "$doc/LICENSE" ]; then
        fail "$shown/LICENSE is missing"
    else
        grep -q '^MIT License$' "$doc/LICENSE" || fail "$shown/LICENSE is not the MIT licence"
    fi
    if [ ! -f "$doc/copyright" ]; then
        fail "$shown/copyright is missing"
    else
        head -n 1 "$doc/copyright" |
            grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
            fail "$shown/copyright is not in the machine-readable format"
        grep -q '^Copyright: .*the Zivore project$' "$doc/copyright" || fail "$shown/copyright names no copyright holder"
        # The licence paragraph, without its one-space indent and "." lines,
        # is the text of LICENSE from "Permission" on.
        local stated licence
        stated=$(sed -n '/^License: [^ ]*$/,/^$/{/^ /p}' "$doc/copyright" | sed 's/^ //; s/^\.$//' | tr -s ' \n' ' ')
        licence=$(sed -n '/^Permission/,$p' "$doc/LICENSE" 2>/dev/null | tr -s ' \n' ' ')
        [ -n "$stated" ] && [ "$stated" = "$licence" ] || fail "the licence in $shown/copyright is not the text of LICENSE"
    fi
    if [ -f "$doc/changelog.Debian.gz" ]; then
        gzip -t "$doc/changelog.Debian.gz" || fail "$shown/changelog.Debian.gz is no gzip file"
    elif [ ! -f "$doc/changelog.Debian" ]; then
        fail "$shown/changelog.Debian(.gz) is missing"
    fi
}

# zivore-cli's picture module, where Cairo was there: installed in
# ZIVORE_PICTURE_MODULE_DIR of ROOT, and found there by the installed
# zivore-cli, which draws a PNG; without Cairo, not installed.
check_picture_module() {
    local root=$1
    local module=$root/$ZIVORE_PICTURE_MODULE_DIR/zivore-picture.so
    if [ "$ZIVORE_WITH_PICTURE" != 1 ]; then
        [ ! -e "$module" ] || fail "a build without Cairo installs $ZIVORE_PICTURE_MODULE_DIR/zivore-picture.so"
        return 0
    fi
    if [ ! -f "$module" ]; then
        fail "the picture module $ZIVORE_PICTURE_MODULE_DIR/zivore-picture.so is missing"
        return 0
    fi
    printf 'v 0 0 0\nv 1 2 3\n' >"$work/picture.obj"
    local out
    out=$("$root/$ZIVORE_BINDIR/zivore-cli" --info --picture "$work/picture.png" "$work/picture.obj" 2>&1) ||
        fail "the installed zivore-cli draws no picture: $out"
    [ "$(od -An -tx1 -N4 "$work/picture.png" 2>/dev/null | tr -d ' \n')" = 89504e47 ] ||
        fail "the installed zivore-cli's picture is no PNG file"
    rm -f "$work/picture.obj" "$work/picture.png"
}

# Checks the files of an installation under ROOT (a prefix, or the root of an
# unpacked package with PREFIX usr): the programs, the manual pages, the bash,
# zsh and fish completions, the licence files and, with the desktop program, its desktop
# entry, AppStream metadata and icons, and that these name each other and the
# installed programs, and the picture module. Uses ZIVORE_BINDIR,
# ZIVORE_MANDIR, ZIVORE_DATADIR, ZIVORE_WITH_UI, ZIVORE_APP_ID,
# ZIVORE_ICON_UNAVAILABLE and those of check_picture_module.
partly_skipped=""
check_installed_tree() {
    local root=$1
    local bin=$root/$ZIVORE_BINDIR man1=$root/$ZIVORE_MANDIR/man1 data=$root/$ZIVORE_DATADIR

    [ -x "$bin/zivore-cli" ] || fail "$ZIVORE_BINDIR/zivore-cli is missing or not executable"
    check_manpage "$man1/zivore-cli.1" ZIVORE-CLI "$ZIVORE_MANDIR/man1/zivore-cli.1"
    local completion=$data/bash-completion/completions/zivore-cli
    if [ ! -f "$completion" ]; then
        fail "the bash completion $ZIVORE_DATADIR/bash-completion/completions/zivore-cli is missing"
    else
        bash -n "$completion" || fail "the bash completion is no valid bash"
        grep -q '^ *complete -F [^ ]* zivore-cli$' "$completion" || fail "the bash completion does not complete zivore-cli"
    fi
    local zsh_completion=$data/zsh/vendor-completions/_zivore-cli
    if [ ! -f "$zsh_completion" ]; then
        fail "the zsh completion $ZIVORE_DATADIR/zsh/vendor-completions/_zivore-cli is missing"
    else
        [ "$(head -n 1 "$zsh_completion")" = "#compdef zivore-cli" ] || fail "the zsh completion does not complete zivore-cli"
        if command -v zsh >/dev/null 2>&1; then
            zsh -n "$zsh_completion" || fail "the zsh completion is no valid zsh"
        fi
    fi
    local fish_completion=$data/fish/vendor_completions.d/zivore-cli.fish
    if [ ! -f "$fish_completion" ]; then
        fail "the fish completion $ZIVORE_DATADIR/fish/vendor_completions.d/zivore-cli.fish is missing"
    elif command -v fish >/dev/null 2>&1; then
        fish --no-execute "$fish_completion" || fail "the fish completion is no valid fish"
    fi
    check_documents "$data"
    check_picture_module "$root"

    local entry=$data/applications/$ZIVORE_APP_ID.desktop
    local metainfo=$data/metainfo/$ZIVORE_APP_ID.metainfo.xml
    local hicolor=$data/icons/hicolor
    if [ "$ZIVORE_WITH_UI" != 1 ]; then
        local file
        for file in "$bin/zivore" "$man1/zivore.1.gz" "$man1/zivore.1" "$entry" "$metainfo" \
            "$hicolor/scalable/apps/zivore.svg"; do
            [ ! -e "$file" ] || fail "${file#"$root"/} is installed by a build without the desktop program"
        done
        return 0
    fi

    [ -x "$bin/zivore" ] || fail "$ZIVORE_BINDIR/zivore is missing or not executable"
    check_manpage "$man1/zivore.1" ZIVORE "$ZIVORE_MANDIR/man1/zivore.1"
    if [ ! -f "$entry" ]; then
        fail "$ZIVORE_DATADIR/applications/$ZIVORE_APP_ID.desktop is missing"
    else
        local exec icon_name
        exec=$(desktop_key "$entry" Exec)
        exec=${exec%% *}
        [ -x "$bin/$exec" ] || fail "the desktop entry's Exec ($exec) is no installed program"
        icon_name=$(desktop_key "$entry" Icon)
        [ "$icon_name" = zivore ] || fail "the desktop entry's Icon is '$icon_name', the icon is installed as zivore.png"
    fi
    if [ ! -f "$metainfo" ]; then
        fail "$ZIVORE_DATADIR/metainfo/$ZIVORE_APP_ID.metainfo.xml is missing"
    else
        # The software centre finds the entry by the component's id and its
        # launchable, and the programs by the binaries it provides.
        [ "$(xml_values "$metainfo" id)" = "$ZIVORE_APP_ID" ] ||
            fail "the AppStream id is '$(xml_values "$metainfo" id)', not the file's $ZIVORE_APP_ID"
        local launchable
        launchable=$(sed -n 's|.*<launchable type="desktop-id">\([^<]*\)</launchable>.*|\1|p' "$metainfo")
        [ "$launchable" = "$ZIVORE_APP_ID.desktop" ] ||
            fail "the AppStream launchable is '$launchable', the desktop entry is $ZIVORE_APP_ID.desktop"
        local binaries program
        binaries=$(xml_values "$metainfo" binary | sort)
        [ "$binaries" = "$(printf 'zivore\nzivore-cli')" ] ||
            fail "the AppStream metadata provides the binaries [$(echo $binaries)], not zivore and zivore-cli"
        for program in $binaries; do
            [ -x "$bin/$program" ] || fail "the AppStream metadata provides $program, which is not installed"
        done
        if [ -f "$entry" ]; then
            local types mime
            types=$(xml_values "$metainfo" mediatype | sort)
            mime=$(desktop_key "$entry" MimeType | tr ';' '\n' | sed '/^$/d' | sort)
            [ -n "$types" ] && [ "$types" = "$mime" ] ||
                fail "the AppStream media types [$(echo $types)] are not the desktop entry's [$(echo $mime)]"
        fi
    fi

    local svg=$hicolor/scalable/apps/zivore.svg
    if [ ! -f "$svg" ]; then
        fail "$ZIVORE_DATADIR/icons/hicolor/scalable/apps/zivore.svg is missing"
    else
        grep -q '<svg ' "$svg" || fail "zivore.svg is no SVG picture"
    fi
    local size icon got
    for size in 16 24 48 64 128 256; do
        icon=$hicolor/${size}x$size/apps/zivore.png
        if [ ! -f "$icon" ]; then
            fail "$ZIVORE_DATADIR/icons/hicolor/${size}x$size/apps/zivore.png is missing"
        else
            got=$(png_size "$icon") || fail "the ${size}x$size zivore.png is no PNG file"
            [ -z "$got" ] || [ "$got" = "$size $size" ] || fail "the ${size}x$size zivore.png is $got pixels"
        fi
    done
    icon=$hicolor/32x32/apps/zivore.png
    if [ -f "$ZIVORE_ICON_UNAVAILABLE" ]; then
        partly_skipped="the icon was not built: $(cat "$ZIVORE_ICON_UNAVAILABLE")"
        [ ! -e "$icon" ] || fail "an icon is installed, but the build said it could not make one"
    elif [ ! -f "$icon" ]; then
        fail "$ZIVORE_DATADIR/icons/hicolor/32x32/apps/zivore.png is missing"
    else
        got=$(png_size "$icon") || fail "the 32x32 zivore.png is no PNG file"
        [ -z "$got" ] || [ "$got" = "32 32" ] || fail "the 32x32 zivore.png is $got pixels"
    fi
}

# Ends the test: failed when a check failed, skipped when the icon could not
# be checked, passed otherwise.
finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures check(s) failed" >&2
        exit 1
    fi
    [ -z "$partly_skipped" ] || skip "every other check passed; $partly_skipped"
    echo "all checks passed"
    exit 0
}
