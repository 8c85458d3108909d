#!/usr/bin/env bash
# Builds the Debian package with cpack, installs it with dpkg -i, checks the
# commands in /usr/bin and programs built against the installed library
# (found in the system's own places), and removes the package again.
# Needs root.
#
#   tests/install/deb.sh BUILD_DIR [CMAKE_ARGUMENTS...]
#   (BUILD_DIR a new directory, or one made by this script; CI passes
#   -DCMAKE_COMPILE_WARNING_AS_ERROR=ON)
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:?usage: tests/install/deb.sh BUILD_DIR [CMAKE_ARGUMENTS...]}
shift
source "$(dirname "$0")/consumers.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "-- cpack -G DEB"
cmake -S "$source_dir" -B "$build" -DCMAKE_INSTALL_PREFIX=/usr -DCMAKE_BUILD_TYPE=Release \
  -DQUARNEL_BUILD_TESTS=OFF "$@" >/dev/null
cmake --build "$build" -j2 >/dev/null
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/quarnel_*.deb)
echo "   $(basename "$deb")"
contents=$(dpkg-deb -c "$deb")
for file in bin/quarnel bin/quarnel-ini share/man/man1/quarnel.1.gz share/man/man1/quarnel-ini.1.gz \
    include/profile/profile.h include/profile/profile.hpp "lib/.*/libquarnel-profile\.a" share/doc/quarnel/copyright \
    share/doc/quarnel/changelog.gz share/lintian/overrides/quarnel; do
  grep -q " \./usr/$file\$" <<<"$contents" || fail "the package holds no /usr/$file"
done
# A maintainer field names who answers for the package, with an address:
# whoever built it (cmake/Packaging.cmake), and the changelog says the same.
maintainer=$(dpkg-deb -f "$deb" Maintainer)
[[ $maintainer =~ ^[^\<\>@]+\ \<[^\<\>@\ ]+@[^\<\>@\ ]+\>$ ]] || fail "the maintainer field is no name and address: $maintainer"
dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/quarnel/changelog.gz | gzip -dc |
  grep -qF -- " -- $maintainer  " || fail "the changelog is not signed by the maintainer, $maintainer"

echo "-- dpkg -i"
dpkg -i "$deb" >/dev/null
trap 'dpkg -r quarnel >/dev/null; rm -rf "$work"' EXIT
mkdir "$work/empty"
(cd "$work/empty" && env -u ETC /usr/bin/quarnel NFS 2.1.0.0) || fail "/usr/bin/quarnel NFS 2.1.0.0 did not pass"
status=0
usage=$(/usr/bin/quarnel --help) || status=$?
[ "$status" = 1 ] && [[ $usage == *"QUARNEL  {NFS"* ]] || fail "/usr/bin/quarnel --help did not print its usage with exit code 1"
/usr/bin/quarnel-ini --version | grep -q '^quarnel-ini (QUARNEL) ' || fail "/usr/bin/quarnel-ini --version"
cmp -s /usr/share/doc/quarnel/copyright "$source_dir/LICENSE" || fail "/usr/share/doc/quarnel/copyright is not the licence"
echo "   /usr/bin/quarnel, /usr/bin/quarnel-ini: ok"

echo "-- programs built against the installed package"
unset CMAKE_PREFIX_PATH PKG_CONFIG_PATH
check_consumers "$work"

echo "-- dpkg -r"
trap 'rm -rf "$work"' EXIT
dpkg -r quarnel >/dev/null
[ ! -e /usr/bin/quarnel ] || fail "/usr/bin/quarnel is still there after dpkg -r"
echo "package test: passed"
