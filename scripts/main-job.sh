#!/usr/bin/env bash
# The main job end to end on this machine: installs what is needed, builds `kelv` and the
# stand-in daemon, publishes the stand-in as com.quenfol:kelv-runner-daemon_3 at the
# launcher's version into an example Maven repository inside the build folder, and runs
# `kelv` in an example workspace whose ".kelv-jvm-version" asks for the system Java. The
# launcher resolves and downloads the daemon from that repository, starts it and prints
# its answer. The stand-in daemon is ended afterwards.
#   scripts/main-job.sh [task arguments...]     (default: hello world)
# KELV_MAIN_JOB_BUILD names another build folder (an existing one keeps its settings);
# KELV_MAIN_JOB_SKIP_INSTALL=1 skips the package check.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${KELV_MAIN_JOB_BUILD:-$root/build/main-job}")

[[ "${KELV_MAIN_JOB_SKIP_INSTALL:-}" == 1 ]] || "$root/scripts/install-deps.sh"
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target kelv_exe kelv_fixture_repo >/dev/null

repo="$build/tests/fixtures/maven_repo/repo"
workspace="$build/example-workspace"
rm -rf "$workspace"
mkdir -p "$workspace"
echo system >"$workspace/.kelv-jvm-version"
# What the stand-in daemon answers: its arguments on standard output, then exit code 0.
printf 'out The stand-in daemon ran the command: $0 $1\\n\nexit 0\n' >"$build/standin-script"

(($# > 0)) || set -- hello world
status=0
(
  cd "$workspace"
  KELV_LOCAL_TEST_REPO="$repo" KELV_STANDIN_SCRIPT="$build/standin-script" \
    "$build/src/kelv/kelv" "$@"
) || status=$?
if [[ -f "$workspace/out/kelv-daemon/processId" ]]; then
  kill "$(cat "$workspace/out/kelv-daemon/processId")" 2>/dev/null || true
fi
exit "$status"
