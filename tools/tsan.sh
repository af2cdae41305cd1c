#!/usr/bin/env bash
# ThreadSanitizer build of pelmor, and its end-to-end tests run against it. The feed tasks,
# the transport thread, the logger and the results queue all meet in those runs; the first
# data race reported ends the process (halt_on_error), which fails its test, and the
# reports are printed here at the end.
#
# Usage: tools/tsan.sh [ctest arguments]   (BUILD names the build directory, build-tsan by default)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${BUILD:-build-tsan}
jobs=$(nproc)
reports="$PWD/$build/tsan-reports"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DPELMOR_WERROR=ON -DPELMOR_SANITIZE=thread -DPELMOR_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target pelmor

rm -rf "$reports"
mkdir -p "$reports"
status=0
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 log_path=$reports/race ${TSAN_OPTIONS:-}" \
  ctest --test-dir "$build" -R '^e2e_' --output-on-failure -j "$jobs" "$@" || status=$?

if compgen -G "$reports/race*" >/dev/null; then
  echo "== ThreadSanitizer reports"
  cat "$reports"/race*
  status=1
fi
exit "$status"
