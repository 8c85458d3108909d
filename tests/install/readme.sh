#!/usr/bin/env bash
# Runs the README's commands as a newcomer would: in a fresh copy of the
# source tree, with a home directory of its own, top to bottom in one shell.
# The blocks taken are those the README marks, right above the block, with
#   <!-- tests/install/readme.sh runs this -->           (a sh block, run)
#   <!-- tests/install/readme.sh saves this as NAME -->  (any block, a file)
# so what CI runs is the README's own text and cannot drift from it. The
# Install commands install into that home ($HOME/.local), never the system.
#
#   tests/install/readme.sh
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "README test: $*" >&2; exit 1; }

# The script of the marked blocks, in the README's order: a block to run
# as it stands, a block to save as a here-document that writes the file.
awk '
  /^<!-- tests\/install\/readme\.sh runs this -->$/ { mode = "run"; next }
  match($0, /^<!-- tests\/install\/readme\.sh saves this as [^ ]+ -->$/) {
    mode = "save"; name = $6; next
  }
  mode != "" && /^```/ && !inside { inside = 1; blocks++
    if (mode == "save") print "cat >" name " <<'\''README_BLOCK_END'\''"
    next }
  inside && /^```$/ { inside = 0
    if (mode == "save") print "README_BLOCK_END"
    mode = ""; next }
  inside { print; next }
  mode != "" && !/^$/ { print "README test: a marker is not right above a block" > "/dev/stderr"; exit 1 }
  END { if (blocks == 0) { print "README test: no marked block" > "/dev/stderr"; exit 1 } }
' "$source_dir/README.md" >"$work/steps.sh" || fail "cannot take the marked blocks from README.md"

# A fresh copy of the tree as a user gets it: no build directories, no
# repository.
mkdir "$work/src" "$work/home"
tar -C "$source_dir" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$work/src" -xf -

echo "-- README blocks, run in a copy of the tree with HOME=$work/home"
# Nothing of the caller's set-up may help the commands along.
(cd "$work/src" &&
  env -u ETC -u CMAKE_PREFIX_PATH -u PKG_CONFIG_PATH -u CC -u CXX HOME="$work/home" \
    bash -e "$work/steps.sh") >"$work/log" 2>&1 || {
  tail -n 40 "$work/log" >&2
  fail "a README command failed (the end of its output is above)"
}
# The README's builds are a user's: warnings do not stop them, so they are
# looked for here.
! grep -n 'warning:' "$work/log" >&2 || fail "the README's builds gave the warnings above"
# The first command of "Build and run" says what it promised.
grep -qx 'exit code 0' "$work/log" || fail "\"Build and run\" did not print \"exit code 0\""
[ -x "$work/home/.local/bin/quarnel" ] || fail "the Install commands put no quarnel in \$HOME/.local/bin"
echo "README test: passed"
