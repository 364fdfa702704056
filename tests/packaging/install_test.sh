#!/usr/bin/env bash
# Installs the build into a temporary prefix and runs the installed zivore-cli
# from there: --version, and a conversion of a one-line model.
#   install_test.sh CMAKE BUILD_DIR CONFIG VERSION
set -uo pipefail
. "$(dirname "$0")/common.sh"

cmake=$1 build=$2 config=$3 version=$4
make_temp_dir
prefix=$work/prefix

if ! "$cmake" --install "$build" --config "$config" --prefix "$prefix" >"$work/install.log" 2>&1; then
    cat "$work/install.log" >&2
    fail "cmake --install failed"
    finish
fi
check_installed_tree "$prefix"

cli=$prefix/$ZIVORE_BINDIR/zivore-cli
# Run from elsewhere, so that nothing of the build tree is at hand.
cd "$work" || exit 1

out=$("$cli" --version 2>&1)
status=$?
[ "$status" -eq 0 ] || fail "installed zivore-cli --version exits with $status"
[ "$out" = "zivore-cli $version" ] || fail "installed zivore-cli --version says '$out', not 'zivore-cli $version'"

printf 'v 1 2 3\n' >model.obj
out=$("$cli" --scale 100 model.obj scaled.obj 2>&1)
status=$?
[ "$status" -eq 0 ] || fail "the installed zivore-cli's conversion exits with $status: $out"
[ "$out" = "Conversion Complete" ] || fail "the installed zivore-cli's conversion says '$out'"
if [ -f scaled.obj ]; then
    header=$(sed -n 1p scaled.obj)
    case $header in
    "# Scaled by "*$'\r') ;;
    *) fail "the header line is '$header', not a comment ending in CR LF" ;;
    esac
    body=$(sed -n '2,$p' scaled.obj)
    [ "$body" = "v 100 200 300" ] || fail "the scaled body is '$body', not 'v 100 200 300'"
else
    fail "the installed zivore-cli wrote no scaled.obj"
fi
[ "$(cat model.obj)" = "v 1 2 3" ] || fail "the source model.obj was changed"

finish
