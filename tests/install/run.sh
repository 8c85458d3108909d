#!/usr/bin/env bash
# Installs a built tree into a temporary prefix and uses what was installed
# the way a user would: runs the commands, and builds a tiny C program and a
# tiny C++ program against the library, once through find_package(Quarnel)
# and once through pkg-config, and runs them.
#
#   tests/install/run.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: tests/install/run.sh BUILD_DIR}" && pwd)
source "$(dirname "$0")/consumers.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

echo "-- cmake --install into a temporary prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

for file in bin/quarnel bin/quarnel-ini include/profile/profile.h include/profile/profile.hpp \
    share/doc/quarnel/copyright share/bash-completion/completions/quarnel-ini; do
  [ -f "$prefix/$file" ] || fail "$file was not installed"
done
libdir=$(dirname "$(find "$prefix" -name libquarnel-profile.a)")
[ -f "$libdir/pkgconfig/quarnel-profile.pc" ] || fail "the pkg-config file is not beside the library"
[ -f "$libdir/cmake/Quarnel/QuarnelConfig.cmake" ] || fail "the CMake package is not beside the library"

for page in quarnel.1 quarnel-ini.1; do
  [ -f "$prefix/share/man/man1/$page.gz" ] || fail "$page was not installed"
  warnings=$(zcat "$prefix/share/man/man1/$page.gz" | groff -man -ww -z 2>&1)
  [ -z "$warnings" ] || fail "$page: $warnings"
done

mkdir "$work/empty"
(cd "$work/empty" && env -u ETC "$prefix/bin/quarnel" NFS 2.1.0.0) || fail "quarnel NFS 2.1.0.0 did not pass on the default"
"$prefix/bin/quarnel-ini" --version | grep -q '^quarnel-ini (QUARNEL) ' || fail "quarnel-ini --version"
"$prefix/bin/quarnel-ini" set "$work/set.ini" App Name demo &&
  [ "$("$prefix/bin/quarnel-ini" get "$work/set.ini" App Name)" = demo ] || fail "quarnel-ini set, then get"

echo "-- programs built against the temporary prefix"
export CMAKE_PREFIX_PATH=$prefix PKG_CONFIG_PATH=$libdir/pkgconfig
check_consumers "$work"
echo "install test: passed"
