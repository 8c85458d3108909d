#!/usr/bin/env bash
# Builds the Debian package with cpack as the README says, with no
# maintainer given, and has lintian check it; makes it again in the same
# build directory with a maintainer given later (DEBEMAIL); installs it with
# dpkg -i, checks the commands in /usr/bin and programs built against the
# installed library (found in the system's own places), and removes the
# package again. Needs root and lintian.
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

command -v lintian >/dev/null || fail "lintian is missing (apt-get install lintian)"

# package [VARIABLE=VALUE...]: configures the build directory with only
# these of the maintainer's variables in the environment, builds it and
# makes the package, as the README says; sets deb to its path.
package() {
  env -u DEBEMAIL -u DEBFULLNAME -u NAME "$@" cmake -S "$source_dir" -B "$build" -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_BUILD_TYPE=Release -DQUARNEL_BUILD_TESTS=OFF "${cmake_arguments[@]}" >/dev/null
  cmake --build "$build" -j2 >/dev/null
  rm -f "$build"/*.deb
  (cd "$build" && cpack -G DEB >/dev/null)
  deb=$(ls "$build"/quarnel_*.deb)
}
cmake_arguments=("$@")

echo "-- cpack -G DEB, no maintainer given"
package
echo "   $(basename "$deb")"
contents=$(dpkg-deb -c "$deb")
for file in bin/quarnel bin/quarnel-ini share/man/man1/quarnel.1.gz share/man/man1/quarnel-ini.1.gz \
    include/profile/profile.h include/profile/profile.hpp "lib/.*/libquarnel-profile\.a" \
    share/doc/quarnel/copyright share/bash-completion/completions/quarnel-ini share/doc/quarnel/changelog.gz \
    share/lintian/overrides/quarnel; do
  grep -q " \./usr/$file\$" <<<"$contents" || fail "the package holds no /usr/$file"
done
# A maintainer field names who answers for the package, with an address:
# whoever built it (cmake/Packaging.cmake), and the changelog says the same.
maintainer=$(dpkg-deb -f "$deb" Maintainer)
[[ $maintainer =~ ^[^\<\>@]+\ \<[^\<\>@\ ]+@[^\<\>@\ ]+\>$ ]] || fail "the maintainer field is no name and address: $maintainer"
signed_by() {
  dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/quarnel/changelog.gz | gzip -dc |
    grep -qF -- " -- $1  "
}
signed_by "$maintainer" || fail "the changelog is not signed by the maintainer, $maintainer"
# Errors and warnings both fail; the warnings kept on purpose are
# overridden, with their reasons, in cmake/debian/lintian-overrides.
echo "-- lintian"
status=0
report=$(lintian --fail-on error,warning "$deb" 2>&1) || status=$?
grep -v '^running with root privileges' <<<"$report" || true
[ "$status" = 0 ] || fail "lintian found the faults above"
echo "   no error, no warning"

echo "-- a maintainer given later, in the same build directory"
package DEBEMAIL=jo@example.org DEBFULLNAME="Jo Doe"
[ "$(dpkg-deb -f "$deb" Maintainer)" = "Jo Doe <jo@example.org>" ] ||
  fail "DEBEMAIL given later did not reach the package: $(dpkg-deb -f "$deb" Maintainer)"
signed_by "Jo Doe <jo@example.org>" || fail "DEBEMAIL given later did not reach the changelog"
echo "   $(dpkg-deb -f "$deb" Maintainer)"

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
