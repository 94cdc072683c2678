#!/usr/bin/env bash
# Regenerates src/kelv/startup_order.txt, the functions of the `kelv` executable that its
# everyday starts run, one mangled name a line, grouped by the starts that run them: a
# no-daemon start and a warm launch (daemon up, value caches valid) with warm caches, each
# run once under callgrind. Optimised builds place these functions side by side, in the
# list's order, at the head of the executable's code (src/kelv/CMakeLists.txt), so a start
# touches a few of the code's 64-KB windows instead of most of them. A name the code no
# longer has is ignored by the link, so a stale list costs speed, never a build; run this
# after changes to the start.
#
# Usage: scripts/startup-order.sh
# Needs: valgrind, a JDK (javac, java), python3. Builds the optimised kelv in build/bench
# (KELV_BENCH_BUILD_DIR names another folder).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

command -v valgrind >/dev/null || { echo "startup-order: valgrind is not installed" >&2; exit 1; }
command -v javac >/dev/null || { echo "startup-order: a JDK is needed for the stand-in daemon" >&2; exit 1; }

build=${KELV_BENCH_BUILD_DIR:-build/bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELV_BUILD_TESTS=OFF \
  -DKELV_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target kelv_exe >/dev/null
kelv=$(realpath "$build/src/kelv/kelv")

work=$(mktemp -d)
daemon_pid=
cleanup() {
  if [[ -n "$daemon_pid" ]]; then kill "$daemon_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# The workspaces of bench/warm_launch.sh: the stand-in daemon as the class path, value
# caches filled, and for the no-daemon start a Java home whose "java" does nothing.
source "$repo/bench/kelv/launch_workspaces.sh"
make_launch_workspaces "$work" "$repo"

# record NAME COMMAND...: one run under callgrind into $work/NAME.out.<pid>, one file per
# process (a started child writes its own until it runs its program).
record() {
  local out=$work/$1.out
  shift
  valgrind --tool=callgrind --callgrind-out-file="$out.%p" --compress-strings=no \
    --compress-pos=no --demangle=no "$@" >/dev/null 2>"$out.log" || { cat "$out.log" >&2; return 1; }
}

# Each start runs once before it is recorded, so what a first start does alone (the
# terminal library's copy, the daemon's start) is not in the list.
cd "$work/nd"
"$kelv" --no-daemon compile >/dev/null
record no-daemon "$kelv" --no-daemon compile
cd "$work/ws"
"$kelv" warm >/dev/null
daemon_pid=$(cat out/kelv-daemon/processId)
record warm "$kelv" compile

python3 - "$kelv" "$work"/no-daemon.out.* "$work"/warm.out.* >"$repo/src/kelv/startup_order.txt" <<'PY'
import os, re, subprocess, sys
exe, outputs = sys.argv[1], sys.argv[2:]
# A function's section is named after one of the names at its address (a complete-object
# constructor is an alias of the base-object one, whose name its section carries), so
# every name at a recorded address is listed.
names_at = {}
address_of = {}
for line in subprocess.run(["nm", exe], capture_output=True, text=True, check=True).stdout.splitlines():
    fields = line.split()
    if len(fields) == 3 and fields[1] in "tTwW":
        names_at.setdefault(fields[0], []).append(fields[2])
        address_of[fields[2]] = fields[0]
# The names each start runs, by start ("no-daemon", "warm").
runs = {}
def add(run, name):
    if re.fullmatch(r"[A-Za-z_][A-Za-z0-9_.$]*", name):
        runs.setdefault(run, set()).add(name)
# A function is the executable's when its name is one of the executable's: the object a
# record names is no help, as the recorder leaves functions outside the .text section of
# an executable without one ("???").
for path in outputs:
    run = os.path.basename(path).split(".out.")[0]
    for line in open(path, errors="replace"):
        if line.startswith("fn="):
            name = line[3:].strip()
            if name in address_of:
                add(run, name)
                for alias in sorted(names_at[address_of[name]]):
                    add(run, alias)
# The link lays the functions out in the list's order: first those both starts run, then
# those only a no-daemon start runs, then those only a warm launch runs, so that each start
# touches as few of the code's 64-KB windows as the sizes of its own functions allow.
# Sorted within each group, so that a new recording of the same starts writes the same list.
nd, warm = runs.get("no-daemon", set()), runs.get("warm", set())
print("\n".join(sorted(nd & warm) + sorted(nd - warm) + sorted(warm - nd)))
PY
echo "startup-order: $(wc -l <"$repo/src/kelv/startup_order.txt") functions in src/kelv/startup_order.txt" >&2
