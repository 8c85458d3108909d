#!/usr/bin/env bash
# Answers under concurrent rewrites: one writer toggles a 0/1 flag, another
# switches a value between empty and 1,000 bytes, while readers run
# quarnel-ini getint on the flag and get on the value and count every
# answer that is not one the file ever held (a wrong number, a cut value, or
# "not found" for a key that always exists).
#
#   bench/concurrent_answers.sh QUARNEL_INI [SECONDS]
set -euo pipefail
ini=$(realpath "${1:?usage: bench/concurrent_answers.sh QUARNEL_INI [SECONDS]}")
seconds=${2:-30}
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT
file=$work/app.ini
short=""  # the shortest value
long=$(printf 'x%.0s' $(seq 1000))
"$ini" set "$file" S flag 0
"$ini" set "$file" S value "$short"
end=$((SECONDS + seconds))

writer_flag() { local n=0; while [ $SECONDS -lt $end ]; do "$ini" set "$file" S flag $((n++ % 2)); done; }
writer_value() {
  while [ $SECONDS -lt $end ]; do "$ini" set "$file" S value "$long"; "$ini" set "$file" S value "$short"; done
}
reader_int() {
  local reads=0 wrong=0 out status
  while [ $SECONDS -lt $end ]; do
    status=0; out=$("$ini" getint "$file" S flag 7 2>/dev/null) || status=$?
    reads=$((reads + 1))
    if [ $status -ne 0 ] || { [ "$out" != 0 ] && [ "$out" != 1 ]; }; then wrong=$((wrong + 1)); fi
  done
  echo "getint $reads $wrong" >"$work/int.$1"
}
reader_str() {
  local reads=0 wrong=0 out status
  while [ $SECONDS -lt $end ]; do
    status=0; out=$("$ini" get "$file" S value 2>/dev/null) || status=$?
    reads=$((reads + 1))
    if [ $status -ne 0 ] || { [ "$out" != "$short" ] && [ "$out" != "$long" ]; }; then wrong=$((wrong + 1)); fi
  done
  echo "get $reads $wrong" >"$work/str.$1"
}
writer_flag & writer_value &
reader_int 1 & reader_str 1 &
wait
cat "$work"/int.* "$work"/str.* | awk '{r[$1]+=$2; w[$1]+=$3} END {for (k in r) printf "%-6s reads %6d  wrong %4d\n", k, r[k], w[k]}'
