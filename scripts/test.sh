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

# The sanitizer builds keep line tables only (-g1): stack traces still name every function,
# file and line, and the builds take a fifth of the disk of full debug information. -pipe keeps
# the assembler's text out of /tmp.
debug_flags=(-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -pipe -DNDEBUG"
             -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -pipe -DNDEBUG")
# A build folder this run made (a fresh clone, as on CI) is removed once its tests have run, so
# that one build is on the disk at a time: three at once have filled a shared machine's disk.
# Folders that were there before (a developer's incremental builds) are kept.
new_builds=()
note_build() { [[ -e "$1" ]] || new_builds+=("$1"); }
drop_build() {
  local b
  for b in "${new_builds[@]}"; do [[ "$b" != "$1" ]] || rm -rf "$1"; done
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}

asan=${KELV_TEST_BUILD_DIR:-build/asan}
note_build "$asan"
cmake -S . -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELV_SANITIZE=ON \
  "${debug_flags[@]}" >/dev/null
cmake --build "$asan"
echo "== AddressSanitizer + UBSan build"
ctest --test-dir "$asan" --output-on-failure -j "$(nproc)" --timeout 300
drop_build "$asan"

tsan=${KELV_TSAN_BUILD_DIR:-build/tsan}
note_build "$tsan"
if [[ "${KELV_TEST_SKIP_TSAN:-}" != 1 ]]; then
  cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELV_TSAN=ON \
    "${debug_flags[@]}" >/dev/null
  cmake --build "$tsan"
  echo "== ThreadSanitizer build"
  ctest --test-dir "$tsan" --output-on-failure -j "$(nproc)" --timeout 300
  drop_build "$tsan"
fi

# The benchmarks are not run here, but their optimised build must keep compiling.
if [[ "${KELV_TEST_SKIP_BENCH_BUILD:-}" != 1 ]]; then
  bench=${KELV_BENCH_BUILD_DIR:-build/bench}
  note_build "$bench"
  cmake -S . -B "$bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELV_BUILD_TESTS=OFF \
    -DKELV_BUILD_BENCH=ON >/dev/null
  cmake --build "$bench"
  # The optimised executable (linked differently from the sanitizer builds) starts and exits.
  smoke=$(mktemp -d)
  (cd "$smoke" && KELV_TEST_EXIT_AFTER_BSP_CHECK= "$OLDPWD/$bench/src/kelv/kelv" --bsp) ||
    { echo "test: the optimised kelv did not start" >&2; exit 1; }
  rm -rf "$smoke"
  drop_build "$bench"
fi
