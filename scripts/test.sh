#!/usr/bin/env bash
# The whole test run on a fresh Debian machine: installs the packages, checks the includes
# against the table of src/README.md, builds the tests with AddressSanitizer + UBSan and
# with ThreadSanitizer, checks that the optimised benchmarks still build, and runs every
# test in both sanitizer builds.
#   KELV_TEST_SKIP_TSAN=1         skip the ThreadSanitizer build and run
#   KELV_TEST_SKIP_BENCH_BUILD=1  skip the benchmark build
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

# Includes point down the table of src/README.md only.
scripts/check-includes.sh

asan=${KELV_TEST_BUILD_DIR:-build/asan}
cmake -S . -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELV_SANITIZE=ON >/dev/null
cmake --build "$asan"
# On CI the object files are dropped once linked: three builds' objects at once have filled the
# disk of a shared machine before. Local runs keep them for incremental builds.
drop_objects() { [[ "${CI:-}" == true ]] && find "$1" \( -name '*.o' -o -name '*.a' \) -delete || true; }
drop_objects "$asan"

# The benchmarks are not run here, but their optimised build must keep compiling.
if [[ "${KELV_TEST_SKIP_BENCH_BUILD:-}" != 1 ]]; then
  bench=${KELV_BENCH_BUILD_DIR:-build/bench}
  cmake -S . -B "$bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELV_BUILD_TESTS=OFF \
    -DKELV_BUILD_BENCH=ON >/dev/null
  cmake --build "$bench"
  drop_objects "$bench"
  # The optimised executable (linked differently from the sanitizer builds) starts and exits.
  smoke=$(mktemp -d)
  (cd "$smoke" && KELV_TEST_EXIT_AFTER_BSP_CHECK= "$OLDPWD/$bench/src/kelv/kelv" --bsp) ||
    { echo "test: the optimised kelv did not start" >&2; exit 1; }
  rm -rf "$smoke"
fi

tsan=${KELV_TSAN_BUILD_DIR:-build/tsan}
if [[ "${KELV_TEST_SKIP_TSAN:-}" != 1 ]]; then
  cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELV_TSAN=ON >/dev/null
  cmake --build "$tsan"
  drop_objects "$tsan"
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}

if [[ "${KELV_TEST_SKIP_TSAN:-}" != 1 ]]; then
  echo "== ThreadSanitizer build"
  ctest --test-dir "$tsan" --output-on-failure -j "$(nproc)" --timeout 300
fi
echo "== AddressSanitizer + UBSan build"
ctest --test-dir "$asan" --output-on-failure -j "$(nproc)" --timeout 300
