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
mkdir -p "$corpus"/{read,keys,int,rewrite,version,section,edits,walk,check,edits_if}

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

# The walk and the checker take the file alone; their size bytes choose the
# visit that stops them (0: none). A file with a finding of every kind but
# the byte order mark's, and one with that mark.
for target in walk check; do
  seed $target reads     0 0 "" "" "" reads.ini
  seed $target crlf      0 0 "" "" "" keys-crlf.ini
  seed $target bom       0 0 "" "" "" bom-prefix.ini
  seed $target eof-mark 64 0 "" "" "" eof-mark.ini
  seed $target stop      0 3 "" "" "" keys-lf.ini
  seed $target missing  16 0 "" "" "" reads.ini
  seed $target no-memory 128 1 "" "" "" reads.ini
  {
    printf '\0\0\0\0\0\0'
    printf 'k=before\n[S] x\n[S\nnoequals\n=v\n[S]\nk=1\nK=2\n[S]\n;k=c\n[T]\nv=\001x\nw=a\rb\nn=\0\n'
  } >"$corpus/$target/findings"
  printf '\0\0\0\0\0\0\377\376[\0S\0]\0' >"$corpus/$target/utf16"
done

# edits_if NAME FLAGS FIXTURE|- CONDITION SECTION KEY VALUE EXPECTED...: a
# conditional batch; "-" in a text's place is null (the one byte 0x01).
edits_if() {
  local out="$corpus/edits_if/$1" flags=$2 fixture=$3
  shift 3
  {
    printf "\\x$(printf %02x "$flags")\\x00\\x00"
    printf "\\x$(printf %02x $(($# / 5 - 1)))"
    while [ $# -gt 0 ]; do
      printf "\\x$(printf %02x "$1")"
      shift
      for text in "$1" "$2" "$3" "$4"; do
        if [ "$text" = - ]; then printf '\001\0'; else printf '%s\0' "$text"; fi
      done
      shift 4
    done
    [ "$fixture" = - ] || cat "$fixtures/$fixture"
  } >"$out"
}
edits_if value-met    0 reads.ini 1 Version NFS 3.0 2.1.0.0 0 Version NEW n -
edits_if value-unmet  0 reads.ini 0 Version NEW n - 1 Version NFS 3.0 9.9
edits_if absent-met   0 keys-crlf.ini 2 S NEW n -
edits_if absent-unmet 0 keys-crlf.ini 2 S A 2 -
edits_if new-file    16 - 2 C Z 9 - 0 C Y 8 -
edits_if bad-condition 0 reads.ini 3 Version NFS 1 - 2 Version - - -

printf '2.1.0.0\0002.1.0.0' >"$corpus/version/equal"
printf '2.1.0.0\0002.10.0.0' >"$corpus/version/lengths"
printf '3.0\0002.9' >"$corpus/version/older"
printf ' -12x\0+70000' >"$corpus/version/signs"
