#!/usr/bin/env bash
# Installs and uninstalls the Windows installer silently (/S) under Wine, in a
# Wine prefix of its own made afresh, as an administrator's script would:
#
#   windows_installer_test.sh INSTALLER WINE WINESERVER VERSION WINDOW SOURCE_DIR WORK_DIR
#
# WINDOW is 1 when the installer holds the window (zivore.exe). Checked:
# - the default install: the files in Program Files\Zivore, the Start-menu
#   shortcut, the uninstaller's registration, and with the window its
#   registration for .obj files; the PATH untouched; the installed
#   zivore-cli.exe converts a model;
# - /ADDTOPATH into another folder (/D=): the folder added to the system
#   PATH, where a new command prompt finds zivore-cli;
# - a PATH that already names the folder, and one too long for the
#   installer's strings: left exactly as they were, by the install and by
#   the uninstall;
# - after each uninstall, every file, shortcut and registry key gone and the
#   PATH as before; in the end, after a restart (which removes the
#   uninstaller's copy of itself in the temporary folder), the prefix's
#   files are those it had before the first install, and its registry names
#   Zivore nowhere.
set -uo pipefail
. "$(dirname "$0")/common.sh"

installer=$1 wine=$2 wineserver=$3 version=$4 window=$5 source=$6 work=$7

[ -n "$installer" ] || skip "no installer was built: makensis is missing (Debian package nsis)"
[ -f "$installer" ] || skip "$installer was not built"
[ -x "$wine" ] && [ -x "$wineserver" ] || skip "Wine is not installed (Debian packages wine, wine64)"
need_tool strings binutils

rm -rf "$work"
mkdir -p "$work" || exit 1
prefix=$work/prefix
# Headless and quiet, with no menu entries or file types written into the
# Linux desktop for the shortcut and the registration.
export WINEPREFIX=$prefix WINEDEBUG=-all DISPLAY= LC_ALL=C.UTF-8
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

environment_key='HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Zivore'
classes='HKLM\Software\Classes'

# Waits until every program of the prefix has ended (an uninstaller goes on
# in a copy of itself after the one started has returned).
settle() {
    "$wineserver" -w
}

# The data of a registry value (NAME "" for the key's default value); fails
# when the value or its key is missing.
reg_value() {
    local key=$1 name=$2 out
    if [ -z "$name" ]; then
        out=$("$wine" reg query "$key" /ve 2>/dev/null) || return 1
        name='(Default)'
    else
        out=$("$wine" reg query "$key" /v "$name" 2>/dev/null) || return 1
    fi
    printf '%s\n' "$out" | tr -d '\r' | awk -v name="$name" '
        { line = $0; sub(/^    /, "", line) }
        index(line, name "    ") == 1 {
            rest = substr(line, length(name) + 5)
            sub(/^REG_[A-Z_]+    ?/, "", rest)
            # What reg shows for a default value that is not there.
            if (name == "(Default)" && rest == "(value not set)") exit
            print rest
            found = 1
            exit
        }
        END { exit !found }'
}

reg_key_exists() {
    "$wine" reg query "$1" >/dev/null 2>&1
}

system_path() {
    reg_value "$environment_key" Path
}

set_system_path() {
    "$wine" reg add "$environment_key" /v Path /t REG_EXPAND_SZ /d "$1" /f >/dev/null 2>&1 ||
        fail "could not set the PATH for the test"
}

# Runs one command line through cmd in the work folder, from a batch file, so
# that it reaches Windows exactly as written (cmd waits for the programs of a
# batch file and returns their status).
run_batch() {
    printf '@%s\r\n' "$1" >"$work/run.bat"
    (cd "$work" && "$wine" cmd /c run.bat)
}

# The Windows path (C:\...) of a folder of drive C: as a Linux path.
unix_path() {
    local path=${1#C:\\}
    echo "$prefix/drive_c/${path//\\//}"
}

# The texts of a shortcut (.lnk), in its 8-bit and its UTF-16 forms, a line each.
lnk_strings() {
    strings -a "$1"
    strings -a -el "$1"
}

# Checks an installation in FOLDER (a Windows path); the default program of
# .obj files is to be $obj_default.
obj_default=""
check_installed() {
    local folder=$1 dir
    dir=$(unix_path "$folder")
    local expected="LICENSE README.md uninstall.exe zivore-cli.exe"
    [ "$window" = 1 ] && expected="LICENSE README.md uninstall.exe zivore-cli.exe zivore.exe"
    local found
    found=$(cd "$dir" 2>/dev/null && ls | sort | tr '\n' ' ')
    [ "$found" = "$expected " ] || fail "$folder holds [$found], not [$expected]"
    cmp -s "$dir/README.md" "$source/README.md" || fail "$folder\\README.md is not the README"
    cmp -s "$dir/LICENSE" "$source/LICENSE" || fail "$folder\\LICENSE is not the licence"

    local menu=$prefix/drive_c/ProgramData/Microsoft/Windows/Start\ Menu/Programs
    if [ "$window" = 1 ]; then
        [ -f "$menu/Zivore.lnk" ] || fail "the Start menu has no Zivore shortcut"
        grep -qF "$folder\\zivore.exe" <<<"$(lnk_strings "$menu/Zivore.lnk")" ||
            fail "the Start-menu shortcut does not start $folder\\zivore.exe"
    else
        [ -f "$menu/Zivore command line.lnk" ] || fail "the Start menu has no Zivore command line shortcut"
        grep -qF "set \"PATH=$folder;%PATH%\" & zivore-cli --help" <<<"$(lnk_strings "$menu/Zivore command line.lnk")" ||
            fail "the Start-menu shortcut's command prompt does not have $folder on its PATH"
    fi

    local value
    [ "$(reg_value "$uninstall_key" DisplayName)" = Zivore ] || fail "the uninstaller is not registered as Zivore"
    value=$(reg_value "$uninstall_key" DisplayVersion)
    [ "$value" = "$version" ] || fail "the registered version is '$value', not $version"
    value=$(reg_value "$uninstall_key" InstallLocation)
    [ "$value" = "$folder" ] || fail "the registered InstallLocation is '$value', not $folder"
    value=$(reg_value "$uninstall_key" UninstallString)
    [ "$value" = "\"$folder\\uninstall.exe\"" ] || fail "the registered UninstallString is '$value'"
    value=$(reg_value "$uninstall_key" QuietUninstallString)
    [ "$value" = "\"$folder\\uninstall.exe\" /S" ] || fail "the registered QuietUninstallString is '$value'"

    local command="\"$folder\\zivore.exe\" \"%1\""
    local application=$classes'\Applications\zivore.exe'
    if [ "$window" = 1 ]; then
        reg_value "$application\\SupportedTypes" .obj >/dev/null ||
            fail "Applications\\zivore.exe does not list .obj among its SupportedTypes"
        value=$(reg_value "$application\\shell\\open\\command" "")
        [ "$value" = "$command" ] || fail "Applications\\zivore.exe opens a file with '$value', not '$command'"
        reg_value "$classes\\.obj\\OpenWithProgids" Zivore.obj >/dev/null ||
            fail ".obj does not list Zivore.obj in its OpenWithProgids"
        value=$(reg_value "$classes\\Zivore.obj\\shell\\open\\command" "")
        [ "$value" = "$command" ] || fail "Zivore.obj opens a file with '$value', not '$command'"
        value=$(reg_value "$classes\\.obj" "")
        [ "$value" = "$obj_default" ] || fail "the installer made '$value' the default program of .obj files"
    else
        ! reg_key_exists "$application" || fail "Applications\\zivore.exe is registered without zivore.exe"
        ! reg_key_exists "$classes\\Zivore.obj" || fail "Zivore.obj is registered without zivore.exe"
    fi
}

# Uninstalls as Windows does, by the registered QuietUninstallString, and
# checks that everything of the installation in FOLDER is gone.
uninstall() {
    local folder=$1 quiet
    quiet=$(reg_value "$uninstall_key" QuietUninstallString) || {
        fail "no QuietUninstallString is registered"
        return
    }
    run_batch "$quiet" || fail "the uninstaller exits with $?"
    settle
    [ ! -e "$(unix_path "$folder")" ] || fail "$folder is left after uninstalling"
    local menu=$prefix/drive_c/ProgramData/Microsoft/Windows/Start\ Menu/Programs
    [ ! -e "$menu/Zivore.lnk" ] && [ ! -e "$menu/Zivore command line.lnk" ] ||
        fail "a Start-menu shortcut is left after uninstalling"
    local key
    for key in "$uninstall_key" "$classes\\Applications\\zivore.exe" "$classes\\Zivore.obj" \
        'HKLM\Software\Microsoft\Windows\CurrentVersion\App Paths\zivore.exe'; do
        ! reg_key_exists "$key" || fail "$key is left after uninstalling"
    done
    ! reg_value "$classes\\.obj\\OpenWithProgids" Zivore.obj >/dev/null 2>&1 ||
        fail "Zivore.obj is left in the OpenWithProgids of .obj"
}

"$wine" wineboot --init >/dev/null 2>&1
settle
[ -f "$prefix/system.reg" ] || {
    fail "wineboot could not make the Wine prefix $prefix"
    finish
}
tree_before=$(cd "$prefix/drive_c" && find . | sort)
path_before=$(system_path) || {
    fail "the prefix has no system PATH"
    finish
}
cp "$installer" "$work/setup.exe" || exit 1

echo "== the default installation"
run_batch 'setup.exe /S' || fail "setup.exe /S exits with $?"
check_installed 'C:\Program Files\Zivore'
[ "$(system_path)" = "$path_before" ] || fail "an installation without /ADDTOPATH changed the PATH"
mkdir -p "$work/models"
printf 'v 1 2.5 -3\nf 1 1 1\n' >"$work/models/model.obj"
out=$(cd "$work/models" && "$wine" "$(unix_path 'C:\Program Files\Zivore')/zivore-cli.exe" model.obj scaled.obj 2>&1)
status=$?
[ "$status" -eq 0 ] && [ "$out" = "Conversion Complete" ] ||
    fail "the installed zivore-cli.exe's conversion exits with $status: $out"
body=$(sed -n '2,$p' "$work/models/scaled.obj" 2>/dev/null)
[ "$body" = $'v 100 250 -300\nf 1 1 1' ] || fail "the installed zivore-cli.exe wrote '$body'"
uninstall 'C:\Program Files\Zivore'
[ "$(system_path)" = "$path_before" ] || fail "the uninstaller changed the PATH"

echo "== /ADDTOPATH into C:\\Zivore Tools"
run_batch 'setup.exe /S /ADDTOPATH /D=C:\Zivore Tools' || fail "setup.exe /S /ADDTOPATH exits with $?"
check_installed 'C:\Zivore Tools'
value=$(system_path)
[ "$value" = "$path_before;C:\\Zivore Tools" ] || fail "with /ADDTOPATH the PATH is '$value'"
# A program started now, in a folder without zivore-cli, finds it.
out=$(run_batch 'zivore-cli --version' 2>&1 | tr -d '\r')
[ "$out" = "zivore-cli $version" ] || fail "zivore-cli on the PATH says '$out'"
uninstall 'C:\Zivore Tools'
value=$(system_path)
[ "$value" = "$path_before" ] || fail "after uninstalling, the PATH is '$value', not '$path_before'"

# The settings of the user's own that an installation leaves as they are: a
# PATH that names the folder already (in another case, with a final
# backslash), one that the folder would make longer than the installer's
# strings hold (1023 characters), one longer than that, which it cannot read
# whole, and another program as the default of .obj files.
other_default=$classes'\.obj'
if [ "$window" = 1 ]; then
    "$wine" reg add "$other_default" /ve /d Other.obj /f >/dev/null 2>&1 || fail "could not set the .obj default for the test"
    obj_default=Other.obj
fi
full_path=$path_before
while [ ${#full_path} -lt 1010 ]; do full_path+=";C:\\Tools\\Tool ${#full_path}"; done
full_path=${full_path:0:1010}
long_path=$full_path
while [ ${#long_path} -lt 1400 ]; do long_path+=";C:\\Tools\\Tool ${#long_path}"; done
for path in "$path_before;c:\\zivore tools\\" "$full_path" "$long_path"; do
    echo "== /ADDTOPATH with a PATH of ${#path} characters"
    set_system_path "$path"
    run_batch 'setup.exe /S /ADDTOPATH /D=C:\Zivore Tools' || fail "setup.exe /S /ADDTOPATH exits with $?"
    check_installed 'C:\Zivore Tools'
    [ "$(system_path)" = "$path" ] || fail "the installer changed the PATH of ${#path} characters"
    uninstall 'C:\Zivore Tools'
    [ "$(system_path)" = "$path" ] || fail "the uninstaller changed the PATH of ${#path} characters"
done
set_system_path "$path_before"
if [ "$window" = 1 ]; then
    value=$(reg_value "$other_default" "")
    [ "$value" = Other.obj ] || fail "after uninstalling, the default of .obj files is '$value', not Other.obj"
    "$wine" reg delete "$other_default" /f >/dev/null 2>&1
fi

echo "== after a restart"
"$wine" wineboot --restart >/dev/null 2>&1
settle
# The uninstaller's copy of itself is gone; the empty folder it was in
# (~nsuN.tmp in the temporary folder) is NSIS's to leave.
tree_after=$(cd "$prefix/drive_c" && find . -path './users/*/Temp/~nsu*.tmp' -type d -empty -prune -o -print | sort)
[ "$tree_after" = "$tree_before" ] ||
    fail "the prefix's files differ from those before the installations:
$(diff <(printf '%s\n' "$tree_before") <(printf '%s\n' "$tree_after"))"
if grep -qi zivore "$prefix/system.reg" "$prefix/user.reg"; then
    fail "the registry still names Zivore:
$(grep -i zivore "$prefix/system.reg" "$prefix/user.reg")"
fi

# Each run makes its prefix afresh; a passed one leaves nothing behind.
[ "$failures" -ne 0 ] || rm -rf "$work"
finish
