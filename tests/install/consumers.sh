# Sourced by the install tests. check_consumers WORK builds the tiny C and
# C++ programs in consumer/ (the C++ interface's too) against the installed
# library, once through
# find_package(Quarnel) and once through pkg-config quarnel-profile, runs
# them on a small profile (each reads it, lists its keys and sections,
# applies the integer rule, then adds a key and reads that back) and
# compares what they print. The package must be
# findable as the caller set things up (CMAKE_PREFIX_PATH, PKG_CONFIG_PATH,
# or the system's own places).

consumer_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/consumer

fail() { echo "install test: $*" >&2; exit 1; }

check_consumers() {
  local work=$1 language got
  local expected=$'NFS=2.1.0.0\nPORT=8080\nkeys: NFS PORT\nsections: Version Other\nrule: -3\nADDED=yes'

  run_consumer() {  # run_consumer LABEL PROGRAM
    printf '[Version]\r\nNFS=2.1.0.0\r\nPORT=8080\r\n[Other]\r\n' >"$work/app.ini"
    got=$("$2" "$work/app.ini") || fail "$1: the program failed"
    [ "$got" = "$expected" ] || fail "$1: printed"$'\n'"$got"$'\n'"instead of"$'\n'"$expected"
    echo "   $1: ok"
  }

  for language in C CXX; do
    cmake -S "$consumer_dir" -B "$work/cmake-$language" -DCONSUMER_LANGUAGE=$language >/dev/null
    cmake --build "$work/cmake-$language" >/dev/null
    run_consumer "find_package, $language" "$work/cmake-$language/consumer"
  done
  run_consumer "find_package, C++ interface" "$work/cmake-CXX/consumer_hpp"

  pkg-config --exists quarnel-profile || fail "pkg-config does not find quarnel-profile"
  # The flags are split into words on purpose.
  # shellcheck disable=SC2046
  "${CC:-cc}" -std=c11 -Wall -Werror $(pkg-config --cflags quarnel-profile) "$consumer_dir/consumer.c" \
    $(pkg-config --libs quarnel-profile) -o "$work/pc-c"
  run_consumer "pkg-config, C" "$work/pc-c"
  # shellcheck disable=SC2046
  "${CXX:-c++}" -std=c++20 -Wall -Werror $(pkg-config --cflags quarnel-profile) "$consumer_dir/consumer.cpp" \
    $(pkg-config --libs quarnel-profile) -o "$work/pc-cxx"
  run_consumer "pkg-config, C++" "$work/pc-cxx"
  # shellcheck disable=SC2046
  "${CXX:-c++}" -std=c++20 -Wall -Werror $(pkg-config --cflags quarnel-profile) "$consumer_dir/consumer_hpp.cpp" \
    $(pkg-config --libs quarnel-profile) -o "$work/pc-hpp"
  run_consumer "pkg-config, C++ interface" "$work/pc-hpp"
}
