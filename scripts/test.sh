#!/usr/bin/env bash
# The whole test run on a fresh Debian machine: installs the packages, configures
# a sanitizer build (AddressSanitizer + UBSan), builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

build=${KELV_TEST_BUILD_DIR:-build/asan}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELV_SANITIZE=ON
cmake --build "$build"

# The benchmarks are not run here, but their optimised build must keep compiling.
if [[ "${KELV_TEST_SKIP_BENCH_BUILD:-}" != 1 ]]; then
  bench=${KELV_BENCH_BUILD_DIR:-build/bench}
  cmake -S . -B "$bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELV_BUILD_TESTS=OFF \
    -DKELV_BUILD_BENCH=ON >/dev/null
  cmake --build "$bench"
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" --timeout 300
