#!/usr/bin/env bash
# Builds pelmor for release and runs its benchmarks: the reading of feed documents, the XML
# layer, the date reader and whole runs of the binary against local servers. Each program
# prints medians of several runs; this script gathers their figures into one block.
#
#   bash tools/bench.sh          (also: make bench)
#
# Nothing here passes or fails on a figure: the exit status only says whether the build and
# the benchmark programs ran.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build-release"
cd "$root"

bash tools/setup
# The fetch-only floor of the end-to-end figures is measured with the curl command.
if ! command -v curl >/dev/null; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "installing: curl"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends curl
fi

log="$(mktemp)"
trap 'rm -f "$log"' EXIT
echo "building $build (Release) ..."
if ! { cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELMOR_TESTS=ON -DPELMOR_BENCH=ON &&
       targets="pelmor $(ninja -C "$build" -t targets all | sed -n 's/^\(bench_[A-Za-z0-9_]*\): phony$/\1/p' | sort -u | tr '\n' ' ')" &&
       cmake --build "$build" -j "$(nproc)" --target $targets; } >"$log" 2>&1; then
  cat "$log"
  echo "bench: the build failed" >&2
  exit 1
fi

bench="$build/tests/bench"
section() {
  printf '\n==== %s\n' "$1"
  printf '%s\n' "$2" | fold -s -w 96
  echo
}

echo "pelmor benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC'), commit $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo unknown)"
echo "machine: $(nproc) cores, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "Figures are medians of several runs; the spread of the runs is shown beside them. On a shared machine they vary from run to run: compare figures of one session."

section "1. Reading feed documents (bench_read)" \
  "Detection of a received document's kind and the reading of its entries, everything a feed task does once the body has arrived, on one thread. MB/s is document bytes per second on one core; real-world documents from the corpus, then large generated ones, then the same shapes at other sizes."
"$bench/bench_read"

if [ -x "$bench/bench_xml" ]; then
  section "2. The XML layer (bench_xml)" \
    "The XML reader alone: the RSS reading, an Atom-shaped walk and a pass that steps over the whole root element, in MB/s on one core."
  "$bench/bench_xml"
fi

if [ -x "$bench/bench_dates" ]; then
  section "3. The date reader (bench_dates)" \
    "Nanoseconds to read one date text, by form; a text that no form reads tries every form and is the slowest."
  "$bench/bench_dates"
fi

section "4. Whole runs (tests/bench/e2e_bench.py)" \
  "The release binary against a local list service and N local feeds that answer after 100 ms, beside a fetch-only floor (curl fetching the same URLs at once). Goals at N=1000: wall time at most 1.6 x the floor, CPU time at most 3 x, peak memory at most twice the document bytes plus 30 MiB."
python3 "$root/tests/bench/e2e_bench.py" "$build/bin/pelmor"

# Benchmark programs added later are run too, after the ones above.
for extra in "$bench"/bench_*; do
  case "$(basename "$extra")" in bench_read | bench_xml | bench_dates) continue ;; esac
  [ -x "$extra" ] || continue
  section "$(basename "$extra")" "Figures of $(basename "$extra")."
  "$extra"
done
