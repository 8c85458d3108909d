#!/usr/bin/env bash
# Writes the seed corpus (fuzz/corpus/<target>/) from the tests' fixture
# files. Run from anywhere; the result is committed, so this is needed only
# when the seeds change.
#
# Seed layout, as fuzz_support.h reads it: flags, size + 4 as two bytes (low
# first), section NUL, key NUL, text NUL, then the file's bytes. The integer
# target has no third text and reads the two bytes as its default value; the
# version target takes two NUL-separated texts.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
fixtures="$here/../tests/fixtures"
corpus="$here/corpus"
rm -rf "$corpus"
mkdir -p "$corpus"/{read,keys,int,rewrite,version}

# seed TARGET NAME FLAGS WORD SECTION KEY TEXT FIXTURE|-
seed() {
  local out="$corpus/$1/$2"
  {
    printf "\\x$(printf %02x "$3")"
    printf "\\x$(printf %02x $(($4 & 255)))\\x$(printf %02x $(($4 >> 8)))"
    printf '%s\0%s\0' "$5" "$6"
    [ "$1" = int ] || printf '%s\0' "$7"
    [ "$8" = - ] || cat "$fixtures/$8"
  } >"$out"
}

seed read command    0 16 Version NFS 2.1.0.0 reads.ini
seed read cut        0  6 Version LONG x      reads.ini
seed read etc-name  32 16 version base dflt   reads.ini
seed read eof-mark  64 16 Version NFS none    eof-mark.ini
seed read unended   96 16 Version NFS none    last-line-unterminated.ini
seed read bom-prefix 0 16 Version NFS none    bom-prefix.ini
seed read missing   16 16 Version NFS 2.1.0.0 reads.ini
# Flag 128 fails the load: memory refused for an odd size word, the read
# for an even one.
seed read no-memory 128 17 Version NFS 2.1.0.0 reads.ini
seed read read-error 128 16 Version NFS 2.1.0.0 reads.ini

seed keys crlf       0 104 S    "" "" keys-crlf.ini
seed keys lf         0 104 Odd  "" "" keys-lf.ini
seed keys room       0   9 U    "" "" keys-crlf.ini
seed keys header     0 104 ABCDEF "" "" keys-crlf.ini
seed keys no-section 0 104 Nowhere "" abc keys-lf.ini
seed keys bom-mark   0 104 Other "" "" bom-prefix.ini
seed keys read-error 128 104 S "" abc keys-crlf.ini

seed int big   0   5 Numbers BIG   "" ints.ini
seed int empty 0   5 Numbers EMPTY "" ints.ini
seed int noeq  0   5 Numbers NOEQ  "" ints.ini
seed int neg   32 65535 Numbers NEG "" ints.ini
seed int no-memory 128 5 Numbers BIG "" ints.ini

# The rewrite's two bytes choose a failure to inject; 0 injects none, 4
# fails the first write, 6 the rename. Flag 4 makes the value null (removal).
seed rewrite replace  0 0 Version NFS 3.0.0.0 reads.ini
seed rewrite remove   4 0 Version K   ""      reads.ini
seed rewrite new-key  0 0 S       NEW n       keys-crlf.ini
seed rewrite new-sect 0 0 Added   Z   9       keys-lf.ini
seed rewrite eof-mark 0 0 Version BASE 1      eof-mark.ini
seed rewrite unended  0 0 Version NFS 2.6.0.0 last-line-unterminated.ini
seed rewrite new-file 16 0 C      Z   9       -
seed rewrite no-space 0 4 Version NFS 3.0.0.0 reads.ini
seed rewrite no-rename 0 6 S      NEW n       keys-crlf.ini
# A byte order mark, a key that begins another, an empty line and a TAB
# after the key, and an end-of-file mark with text after it.
seed rewrite prefix   0 0 Version NFS 3.0.0.0 bom-prefix.ini
seed rewrite prefix-remove 4 0 Version NFS "" bom-prefix.ini
seed rewrite mark-new-sect 0 0 Added Z   9       bom-prefix.ini
seed rewrite lf-new-key 0 0 Last  NEW n       keys-lf.ini

printf '2.1.0.0\0002.1.0.0' >"$corpus/version/equal"
printf '2.1.0.0\0002.10.0.0' >"$corpus/version/lengths"
printf '3.0\0002.9' >"$corpus/version/older"
printf ' -12x\0+70000' >"$corpus/version/signs"
