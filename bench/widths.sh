#!/bin/sh
# The reads beside their floor, and the line search alone beside memchr,
# once for each width of the line search (QUARNEL_SEARCH), so that one
# machine shows what processors without AVX-512BW, or without AVX2, get.
# Each run prints its ratio tables with the load average before and after.
#
#   bench/widths.sh [BUILD_DIR] [--short]
#
# BUILD_DIR is a benchmark build (default build-bench). --short takes 3
# repetitions of at least 0.05 s each in place of 9 of the default length:
# a look in well under a minute, not figures to quote.
set -eu
build=build-bench
repetitions=9
min_time=
for argument in "$@"; do
  case $argument in
    --short) repetitions=3 min_time=--benchmark_min_time=0.05 ;;
    -*) echo "usage: bench/widths.sh [BUILD_DIR] [--short]" >&2; exit 2 ;;
    *) build=$argument ;;
  esac
done
for width in avx512 avx2 sse2 bytes; do
  echo "== QUARNEL_SEARCH=$width, load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
  QUARNEL_SEARCH=$width "$build/bench/quarnel_bench" \
    --benchmark_filter='^(memchr_pass|lead_search|read_floor|keyed_read|key_list|int_read)/' \
    --benchmark_repetitions=$repetitions --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true $min_time | sed -n '/^Line search:/,$p'
  echo "== load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
done
