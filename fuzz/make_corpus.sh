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
# Seeds are written over, never cleared first: inputs that fuzzing found and
# that were committed beside them are not made here and must stay.
mkdir -p "$corpus"/{read,keys,int,rewrite,version,section,edits}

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

# Flags 6 make the key and the value null: the section's removal.
seed rewrite remove-section 6 0 S  ""  ""      keys-crlf.ini
seed rewrite remove-last    6 0 Last "" ""     keys-lf.ini

# The section read takes the section and the size; its other texts are unused.
seed section crlf       0 104 S       "" "" keys-crlf.ini
seed section lf-odd     0 104 Odd     "" "" keys-lf.ini
seed section room       0   9 S       "" "" keys-crlf.ini
seed section values     0 404 Version "" "" reads.ini
seed section bom-mark   0 104 Other   "" "" bom-prefix.ini
seed section header     0 104 ABCDEF  "" "" keys-crlf.ini
seed section missing    0 104 Nowhere "" "" keys-lf.ini
seed section read-error 128 104 S     "" "" keys-crlf.ini

# edits NAME FLAGS FAULT FIXTURE|- SECTION KEY VALUE...: a batch of up to four
# edits; "-" in an edit's place is null (the one byte 0x01).
edits() {
  local out="$corpus/edits/$1" flags=$2 fault=$3 fixture=$4
  shift 4
  {
    printf "\\x$(printf %02x "$flags")\\x$(printf %02x "$fault")\\x00"
    printf "\\x$(printf %02x $(($# / 3 - 1)))"
    for text in "$@"; do
      if [ "$text" = - ]; then printf '\001\0'; else printf '%s\0' "$text"; fi
    done
    [ "$fixture" = - ] || cat "$fixtures/$fixture"
  } >"$out"
}
edits set-add-remove 0 0 reads.ini Version NFS 3.0 Version NEW n Other - - Added Z 9
edits new-file      16 0 -         C Z 9 C Y 8
edits remove-readd   0 0 keys-crlf.ini S - - S A 2
edits refused        0 0 reads.ini Version NFS 3.0 Version ';k' 1
edits no-space       0 1 keys-lf.ini S A 2 Odd K - Last Z 4
edits no-memory      0 3 bom-prefix.ini Version NFS 1 Other NFS 2

printf '2.1.0.0\0002.1.0.0' >"$corpus/version/equal"
printf '2.1.0.0\0002.10.0.0' >"$corpus/version/lengths"
printf '3.0\0002.9' >"$corpus/version/older"
printf ' -12x\0+70000' >"$corpus/version/signs"
