#!/usr/bin/env bash
# Makes the Debian package with cpack, unpacks it with dpkg-deb and checks its
# files and its control fields (Depends computed from the linked libraries,
# the description from the README), its changelog, and its AppStream
# metadata as a software centre reads it from the unpacked tree.
#   deb_test.sh CPACK CPACK_CONFIG README
set -uo pipefail
. "$(dirname "$0")/common.sh"

cpack=$1 config=$2 readme=$3
need_tool dpkg-deb "Debian package dpkg"
need_tool dpkg-shlibdeps "Debian package dpkg-dev"
need_tool file "Debian package file"
make_temp_dir

# -B keeps the package and cpack's staging out of the build tree.
if ! "$cpack" --config "$config" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1; then
    cat "$work/cpack.log" >&2
    fail "cpack -G DEB failed"
    finish
fi
debs=("$work"/out/*.deb)
if [ "${#debs[@]}" -ne 1 ] || [ ! -f "${debs[0]}" ]; then
    fail "cpack made ${#debs[@]} .deb files, not one"
    finish
fi
deb=${debs[0]}
echo "package: $(basename "$deb")"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = zivore ] || fail "Package is '$(field Package)', not zivore"
[ "$(field Section)" = graphics ] || fail "Section is '$(field Section)', not graphics"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] ||
    fail "Architecture is '$(field Architecture)', not this machine's"
case $(field Maintainer) in
"Zivore developers <"*@*">") ;;
*) fail "Maintainer is '$(field Maintainer)'" ;;
esac
[ -n "$(field Description)" ] || fail "the package has no Description"
wide=$(field Description | awk 'length($0) > 80')
[ -z "$wide" ] || fail "Description lines wider than 80 columns: $wide"
# The long description opens with the README's first paragraph (the lines
# after its title up to the first empty line), words and all.
paragraph=$(awk 'NR > 1 && /^$/ && seen { exit } NR > 1 && !/^$/ { seen = 1; print }' "$readme" | tr -s ' \n' ' ')
opening=$(field Description | sed -n '2,${/^ \.$/q;s/^ //;p}' | tr -s ' \n' ' ')
[ -n "$paragraph" ] && [ "$opening" = "$paragraph" ] ||
    fail "the Description does not open with the README's first paragraph: '$opening'"

depends=$(field Depends)
echo "Depends: $depends"
# Each dependency on its own, without its version condition.
names=$(echo "$depends" | tr ',|' '\n\n' | sed 's/(.*//; s/[[:space:]]//g')
grep -qx 'libc6' <<<"$names" || fail "Depends lacks libc6: '$depends'"
grep -qx 'libstdc++6' <<<"$names" || fail "Depends lacks libstdc++6: '$depends'"
# Cairo is linked by the picture module alone, which the package's
# dependencies must cover too.
if [ "$ZIVORE_WITH_PICTURE" = 1 ]; then
    grep -q '^libcairo2' <<<"$names" || fail "Depends lacks libcairo2, which the picture module needs: '$depends'"
fi
if [ "$ZIVORE_WITH_UI" = 1 ]; then
    grep -q '^libqt6' <<<"$names" || fail "Depends lacks a libqt6 package: '$depends'"
else
    ! grep -q '^libqt6' <<<"$names" || fail "a build without the desktop program depends on Qt: '$depends'"
fi

root=$work/root
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x failed"
check_installed_tree "$root/usr"

# The changelog is a Debian changelog of this very version.
changelog=$root/usr/$ZIVORE_DATADIR/doc/zivore/changelog.Debian.gz
if [ -f "$changelog" ]; then
    zcat "$changelog" >"$work/changelog"
    parsed=$(dpkg-parsechangelog -l "$work/changelog" 2>"$work/changelog.err")
    [ ! -s "$work/changelog.err" ] || fail "dpkg-parsechangelog says: $(cat "$work/changelog.err")"
    version=$(sed -n 's/^Version: //p' <<<"$parsed")
    [ "$version" = "$(field Version)" ] || fail "the changelog is of version '$version', the package of $(field Version)"
    [ "$(sed -n 's/^Source: //p' <<<"$parsed")" = zivore ] || fail "the changelog is not zivore's"
fi
# A software centre reads the metadata, the desktop entry and the icons as
# the package lays them out; with every remark on, nothing to say.
if [ "$ZIVORE_WITH_UI" = 1 ]; then
    if command -v appstreamcli >/dev/null 2>&1; then
        out=$(appstreamcli validate-tree --no-net --pedantic "$root" 2>&1) ||
            fail "appstreamcli validate-tree fails: $out"
        grep -q '^ *[EWIP]: ' <<<"$out" && fail "appstreamcli validate-tree remarks: $out"
    else
        partly_skipped="appstreamcli (Debian package appstream) is not installed"
    fi
fi
# Owned by root and with nothing outside /usr.
outside=$(dpkg-deb -c "$deb" | awk '{ print $6 }' | grep -v '^\./$' | grep -v '^\./usr/' || true)
[ -z "$outside" ] || fail "the package installs outside /usr: $outside"
owners=$(dpkg-deb -c "$deb" | awk '{ print $2 }' | sort -u)
[ "$owners" = root/root ] || fail "the package's files are owned by '$owners', not root/root"
# The programs are stripped of their debugging sections.
for program in "$root/usr/$ZIVORE_BINDIR"/*; do
    file "$program" | grep -q 'not stripped' && fail "$(basename "$program") in the package is not stripped"
done

finish
