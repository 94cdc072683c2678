#!/usr/bin/env bash
# Warm launch overhead: `kelv` relaying one command to a stand-in daemon that already
# runs, with its value caches warm, against a bare client doing the same connection and
# exchange (bench/kelv/warm_client.cc). Prints hyperfine's figures; the ratio of the two
# means is the launcher's overhead over the connection itself.
#
# Usage: bench/warm_launch.sh [extra hyperfine options]
# Needs: hyperfine, a JDK (javac, java). Builds the optimised programs in build/bench.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

command -v hyperfine >/dev/null || { echo "warm_launch: hyperfine is not installed" >&2; exit 1; }
command -v javac >/dev/null || { echo "warm_launch: a JDK is needed for the stand-in daemon" >&2; exit 1; }

build=${KELV_BENCH_BUILD_DIR:-build/bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELV_BUILD_TESTS=OFF \
  -DKELV_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target kelv_exe kelv_warm_client >/dev/null
kelv=$repo/$build/src/kelv/kelv
client=$repo/$build/bench/kelv_warm_client

work=$(mktemp -d)
daemon_pid=
cleanup() {
  if [[ -n "$daemon_pid" ]]; then kill "$daemon_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The stand-in daemon, compiled into a class folder that serves as the class path.
javac -d "$work/standin" "$repo"/tests/fixtures/daemon/kelv/daemon/*.java
mkdir -p "$work/ws/out/kelv-launcher" "$work/home" "$work/cache"
version=$(sed -n 's/^kelvVersion=//p' src/kelv/resources/kelv/constants/BuildInfo.buildinfo.properties)
java_home=$(dirname "$(dirname "$(readlink -f "$(command -v java)")")")
printf '"%s"\n"%s"' "$version" "$work/standin" >"$work/ws/out/kelv-launcher/resolve-runner"
printf '"zulu:21"\n"%s"' "$java_home" >"$work/ws/out/kelv-launcher/java-home"
printf 'out ok\\n\nexit 0\n' >"$work/script"

export HOME=$work/home XDG_CACHE_HOME=$work/cache KELV_STANDIN_SCRIPT=$work/script
cd "$work/ws"
# The first run starts the daemon and fills the caches.
"$kelv" warm >/dev/null
daemon_pid=$(cat out/kelv-daemon/processId)

hyperfine -N --warmup 20 --runs "${KELV_BENCH_RUNS:-200}" "$@" \
  -n kelv "$kelv compile" \
  -n bare-client "$client out/kelv-daemon compile"
