#!/bin/sh
# The reads beside their floor, and the line search alone beside memchr,
# once for each width of the line search (QUARNEL_SEARCH), so that one
# machine shows what processors without AVX-512BW, or without AVX2, get.
# Each run prints its ratio tables with the load average before and after.
#
#   bench/widths.sh [BUILD_DIR] [--short] [--search-only]
#
# BUILD_DIR is a benchmark build (default build-bench). --short takes 3
# repetitions of at least 0.05 s each in place of 9 of the default length:
# a look in well under a minute, not figures to quote.
#
# A processor without AVX-512BW, or without AVX2, is narrower for every
# program, the floor's memchr included. So each width's run also hides the
# wider features from the C library (GLIBC_TUNABLES), which then picks the
# memchr that processor would run, and so does the library's own choice of
# width: floor and library see one processor. --search-only narrows the
# library's search alone and keeps the floor at this machine's full width:
# the search's own cost against the fastest memchr there is. `bytes` is no
# processor (every x86-64 one has SSE2), only the reference search, and is
# always run beside the full-width floor.
set -eu
build=build-bench
repetitions=9
min_time=
search_only=
for argument in "$@"; do
  case $argument in
    --short) repetitions=3 min_time=--benchmark_min_time=0.05 ;;
    --search-only) search_only=1 ;;
    -*) echo "usage: bench/widths.sh [BUILD_DIR] [--short] [--search-only]" >&2; exit 2 ;;
    *) build=$argument ;;
  esac
done
without_avx512=-AVX512F,-AVX512BW,-AVX512VL,-AVX512DQ,-AVX512CD
for width in avx512 avx2 sse2 bytes; do
  case $width in
    avx2) hidden=$without_avx512 ;;
    sse2) hidden=$without_avx512,-AVX2,-AVX ;;
    *) hidden= ;;
  esac
  [ -z "$search_only" ] || hidden=
  tunables=${hidden:+glibc.cpu.hwcaps=$hidden}
  echo "== QUARNEL_SEARCH=$width GLIBC_TUNABLES=${tunables:-(unset)}, load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
  GLIBC_TUNABLES=$tunables QUARNEL_SEARCH=$width "$build/bench/quarnel_bench" \
    --benchmark_filter='^(memchr_pass|lead_search|read_floor|keyed_read|key_list|int_read)/' \
    --benchmark_repetitions=$repetitions --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true $min_time | sed -n '/^Line search:/,$p'
  echo "== load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
done
