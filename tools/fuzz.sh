#!/usr/bin/env bash
# Bounded fuzzing: builds the fuzz targets with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, then runs every target for FUZZ_SECONDS (default 45), as many
# at once as there are cores. Each starts from its seeds in tests/fuzz/seeds/<target> and
# the matching folders of the feed corpus, copied into a scratch directory (neither the
# repository nor the corpus is written to). Exits non-zero when any target finds a crash,
# a leak, a slow input or one that takes too much memory; the input is kept and named.
#
# Environment:
#   FUZZ_SECONDS       seconds per target (45)
#   FUZZ_TARGETS       the targets to run, separated by blanks (all of them)
#   FUZZ_JOBS          targets run at once (the number of cores)
#   FUZZ_BUILD         build directory (build-fuzz)
#   FUZZ_KEEP          a directory to keep the grown corpora and any failing input in
#   PELMOR_CORPUS_DIR  the feed corpus (../shared/corpus beside the repository)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

seconds=${FUZZ_SECONDS:-45}
jobs=${FUZZ_JOBS:-$(nproc)}
build=${FUZZ_BUILD:-build-fuzz}
corpus=${PELMOR_CORPUS_DIR:-$root/../shared/corpus}

# target | dictionaries | corpus folders | longest input
table="
fuzz_document   | xml json | rss rdf atom jsonfeed odd | 32768
fuzz_rss        | xml      | rss rdf odd               | 32768
fuzz_atom       | xml html | atom odd                  | 32768
fuzz_xml_reader | xml      | rss rdf atom odd          | 32768
fuzz_jsonfeed   | json     | jsonfeed                  | 32768
fuzz_feed_list  | json     | jsonfeed                  | 8192
fuzz_flags      | flags    |                           | 512
fuzz_date       | date     |                           | 256
fuzz_tzif       | tzif     |                           | 8192
fuzz_url        | url      |                           | 1024
fuzz_html       | html     |                           | 20000
fuzz_encoding   | xml      | odd                       | 4096
fuzz_entities   | xml html |                           | 1024
"

field() { echo "$1" | cut -d'|' -f"$2" | xargs; }
all=$(echo "$table" | awk -F'|' 'NF > 1 { gsub(/ /, "", $1); print $1 }' | xargs)
targets=${FUZZ_TARGETS:-$all}
for t in $targets; do
  echo "$all" | tr ' ' '\n' | grep -qx "$t" || { echo "fuzz.sh: no target $t (targets: $all)" >&2; exit 2; }
done

echo "== building fuzz targets in $build (clang, libFuzzer, address and undefined)"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DPELMOR_WERROR=ON \
  -DPELMOR_LIBFUZZER=ON -DPELMOR_SANITIZE=address,undefined -DPELMOR_BENCH=OFF \
  "-DPELMOR_CORPUS_DIR=$corpus" >/dev/null
# shellcheck disable=SC2086
cmake --build "$build" -j "$(nproc)" --target $targets

work=$(mktemp -d "${TMPDIR:-/tmp}/pelmor-fuzz.XXXXXX")
# The scratch directory goes when nothing was found; with a finding it stays for its inputs.
keepWork=
cleanup() { [ -n "$keepWork" ] || rm -rf "$work"; }
trap cleanup EXIT

# Real zone files, when the system has them, seed the compiled-zone target.
zoneSeeds="UTC Europe/Berlin America/New_York Australia/Lord_Howe Asia/Kolkata America/Sao_Paulo"

prepare() {
  local t=$1 row=$2 dir=$work/$1
  mkdir -p "$dir/corpus" "$dir/found"
  cp "$root/tests/fuzz/seeds/$t/"* "$dir/corpus/" 2>/dev/null || true
  for f in $(field "$row" 3); do
    if [ -d "$corpus/$f" ]; then
      find "$corpus/$f" -type f -exec cp -t "$dir/corpus/" {} +
    fi
  done
  if [ "$t" = fuzz_tzif ]; then
    for z in $zoneSeeds; do
      [ -r "/usr/share/zoneinfo/$z" ] && cp -L "/usr/share/zoneinfo/$z" "$dir/corpus/zone-${z//\//-}"
    done
  fi
  : >"$dir/fuzz.dict"
  for d in $(field "$row" 2); do cat "$root/tests/fuzz/$d.dict" >>"$dir/fuzz.dict"; done
}

run() {
  local t=$1 row=$2 dir=$work/$1
  # -timeout: no input may take three seconds (a reading is linear; even a sanitized build
  # reads the longest input in milliseconds); -rss_limit_mb: nor a gigabyte and a half.
  ASAN_OPTIONS=detect_leaks=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$root/$build/tests/fuzz/$t" "$dir/corpus" \
    -dict="$dir/fuzz.dict" -max_len="$(field "$row" 4)" \
    -max_total_time="$seconds" -timeout=3 -rss_limit_mb=1536 -malloc_limit_mb=1536 \
    -artifact_prefix="$dir/found/" -print_final_stats=1 >"$dir/log" 2>&1
}

echo "== fuzzing: $(echo "$targets" | wc -w) targets, ${seconds}s each, $jobs at once, in $work"
declare -A pids=()
for t in $targets; do
  row=$(echo "$table" | grep -E "^$t +\|")
  prepare "$t" "$row"
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  run "$t" "$row" &
  pids[$t]=$!
done

failed=()
for t in $targets; do
  if wait "${pids[$t]}"; then
    stats=$(grep -E '^stat::number_of_executed_units' "$work/$t/log" | awk '{print $2}')
    echo "ok      $t (${stats:-?} inputs run)"
  else
    failed+=("$t")
    echo "FAILED  $t"
    grep -E 'ERROR|SUMMARY|==[0-9]+==|runtime error|invariant broken|Test unit written' "$work/$t/log" |
      head -20 | sed 's/^/    /'
    for a in "$work/$t/found/"*; do [ -e "$a" ] && echo "    input: $a"; done
  fi
done

if [ -n "${FUZZ_KEEP:-}" ]; then
  mkdir -p "$FUZZ_KEEP"
  cp -r "$work/." "$FUZZ_KEEP/"
  echo "== corpora, logs and inputs kept in $FUZZ_KEEP"
fi
if [ ${#failed[@]} -gt 0 ]; then
  keepWork=yes
  echo "== fuzzing found faults in: ${failed[*]}; inputs and logs are in $work" >&2
  exit 1
fi
echo "== fuzzing found nothing"
