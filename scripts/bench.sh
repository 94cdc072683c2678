#!/usr/bin/env bash
# Builds the benchmarks (optimised, no sanitizers) and runs them; arguments go to
# every benchmark program (for example --benchmark_filter=Version).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${KELV_BENCH_BUILD_DIR:-build/bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELV_BUILD_TESTS=OFF -DKELV_BUILD_BENCH=ON >/dev/null
cmake --build "$build"
for b in "$build"/bench/*_bench; do
  echo "== $(basename "$b")"
  "$b" "$@"
done
