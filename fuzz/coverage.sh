#!/usr/bin/env bash
# Line and branch coverage that fuzz corpora reach in the library, the DOS
# layer and the version test, by llvm-cov.
#
#   fuzz/coverage.sh TARGET CORPUS_DIR [TARGET CORPUS_DIR ...]
#   e.g. fuzz/coverage.sh read /tmp/read-corpus rewrite /tmp/rewrite-corpus
#
# Builds the targets once more with clang's source coverage in
# build-fuzz-coverage/, replays each corpus once (-runs=0) and prints one
# report per target.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -ge 2 ] && [ $(($# % 2)) -eq 0 ] || { echo "usage: $0 TARGET CORPUS_DIR [...]" >&2; exit 2; }
out=build-fuzz-coverage
CC=clang CXX=clang++ cmake -S . -B "$out" -DQUARNEL_FUZZ=ON -DQUARNEL_BUILD_TESTS=OFF -DQUARNEL_INSTALL=OFF \
  -DCMAKE_CXX_FLAGS="-fprofile-instr-generate -fcoverage-mapping" \
  -DCMAKE_EXE_LINKER_FLAGS="-fprofile-instr-generate" >/dev/null
cmake --build "$out" -j2 >/dev/null
while [ $# -gt 0 ]; do
  target=$1 corpus=$2
  shift 2
  rm -f "$out/$target.profraw"
  LLVM_PROFILE_FILE="$out/$target.profraw" "$out/fuzz/fuzz_$target" -runs=0 "$corpus" >/dev/null 2>&1
  llvm-profdata merge -sparse "$out/$target.profraw" -o "$out/$target.profdata"
  echo "== fuzz_$target"
  llvm-cov report "$out/fuzz/fuzz_$target" -instr-profile="$out/$target.profdata" \
    profile/ dos/ checker/version_test.cpp
done
