#!/usr/bin/env bash
# The whole `quarnel NFS 2.1.0.0` and `quarnel-ini get orvane.ini Version
# NFS` processes against /bin/true (the least a process can cost), against
# `git config --get` and against `crudini --get` on the same orvane.ini,
# timed in one hyperfine run and printed as ratios of the medians.
#
# Usage: bench/compare.sh [QUARNEL-BINARY]
#   The binary defaults to build/quarnel, built with the README's command
#   when it is not there; quarnel-ini is taken from beside it. RUNS and WARMUP (environment) set hyperfine's
#   --runs and --warmup; the defaults are 500 and 50.
# hyperfine, git and crudini come from Debian's packages: when one is
# missing, the script says so and installs it with apt-get, which needs root
# and the package registry.
set -euo pipefail
cd "$(dirname "$0")/.."

runs=${RUNS:-500}
warmup=${WARMUP:-50}

missing=()
command -v hyperfine >/dev/null || missing+=(hyperfine)
command -v git >/dev/null || missing+=(git)
command -v crudini >/dev/null || missing+=(crudini)
# crudini brings python3, which reads hyperfine's results below.
if [ ${#missing[@]} -gt 0 ]; then
  echo "bench/compare.sh: installing ${missing[*]} with apt-get (needs root and the package registry)" >&2
  if [ "$(id -u)" -ne 0 ]; then
    echo "bench/compare.sh: not root; install ${missing[*]} first, or run this as root" >&2
    exit 1
  fi
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}"
fi

quarnel=${1:-build/quarnel}
if [ ! -x "$quarnel" ] || [ ! -x "$(dirname "$quarnel")/quarnel-ini" ]; then
  cmake -S . -B build && cmake --build build -j2
fi
quarnel=$(realpath "$quarnel")
ini=$(dirname "$quarnel")/quarnel-ini

work=$(mktemp -d "${TMPDIR:-/tmp}/quarnel-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT

# A configuration file of the usual kind, in a form all three tools read
# (LF line ends, no backslashes, which git takes as escapes): a few driver
# sections, then [Version] with the component on its last line.
{
  echo "; Network configuration"
  for n in 1 2 3 4 5 6; do
    printf '[Driver%d]\nPath=/net/drivers/drv%d.sys\nName=Network driver %d\nEnabled=1\nBuffers=16\nInterrupt=%d\n\n' \
      "$n" "$n" "$n" $((n + 3))
  done
  printf '[Version]\nBASE=2.1.0.0\nPROG=2.1.0.0\nNETBIOS=2.1.0.0\nNFS=2.1.0.0\n'
} >"$work/orvane.ini"
cd "$work"
unset ETC  # quarnel reads orvane.ini in the current directory

# Every tool must give the right answer before it is timed.
"$quarnel" NFS 2.1.0.0 || { echo "quarnel NFS 2.1.0.0 failed" >&2; exit 1; }
[ "$("$ini" get orvane.ini Version NFS)" = 2.1.0.0 ] || { echo "quarnel-ini get gave another answer" >&2; exit 1; }
[ "$(git config -f orvane.ini --get version.nfs)" = 2.1.0.0 ] || { echo "git config gave another answer" >&2; exit 1; }
[ "$(crudini --get orvane.ini Version NFS)" = 2.1.0.0 ] || { echo "crudini gave another answer" >&2; exit 1; }

echo "== $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg); $runs runs each after $warmup warm-up runs"
hyperfine --shell=none --style basic --warmup "$warmup" --runs "$runs" --export-json "$work/times.json" \
  -n true /bin/true \
  -n quarnel "$quarnel NFS 2.1.0.0" \
  -n quarnel-ini "$ini get orvane.ini Version NFS" \
  -n git "git config -f orvane.ini --get version.nfs" \
  -n crudini "crudini --get orvane.ini Version NFS"

python3 - "$work/times.json" <<'EOF'
import json, sys
results = {r["command"]: r["median"] for r in json.load(open(sys.argv[1]))["results"]}
q = results["quarnel"]
g = results["quarnel-ini"]
print()
print("| command | median | quarnel / command | quarnel-ini get / command |")
print("|---|---|---|---|")
for name, label in [("true", "/bin/true"), ("quarnel", "quarnel NFS 2.1.0.0"),
                    ("quarnel-ini", "quarnel-ini get orvane.ini Version NFS"),
                    ("git", "git config -f orvane.ini --get version.nfs"),
                    ("crudini", "crudini --get orvane.ini Version NFS")]:
    t = results[name]
    print(f"| `{label}` | {t * 1e3:.3f} ms | {q / t:.2f}x | {g / t:.2f}x |")
EOF
