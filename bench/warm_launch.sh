#!/usr/bin/env bash
# Warm launch overhead: `kelv` relaying one command to a stand-in daemon that already
# runs, with its value caches warm, against a bare client doing the same connection and
# exchange (bench/kelv/warm_client.cc); and the no-daemon start: `kelv --no-daemon` with
# warm caches against its child alone (a Java home whose bin/java is a copy of `true`, so
# the child costs the same in both). Prints each command's figures over all its runs and the
# warm launch's ratio to the bare client and what the no-daemon start adds to its child
# (of the means, and of the medians, which one slow run does not move). Next to the latter
# it prints what a bare starter of the same child adds (bench/kelv/child_starter.cc): one
# more process start and exit, the spawn and the wake-ups, which no launcher avoids. Beside
# each command's times it prints its page faults per run (its children's included), and what
# each no-daemon starter adds to the child's.
#
# The workspaces are made under $TMPDIR: every start writes its run folder's terminal-size
# file (and a no-daemon run makes and removes its run folder), which costs what the file
# system makes it cost; TMPDIR=/dev/shm measures the launcher without the disk.
#
# KELV_BENCH_BASELINE=/path/to/another/kelv adds that executable to both measurements, in
# the same run, and prints its figures beside this build's (a baseline built from another
# commit; a copy of it works too, with its resolver library beside it).
#
# The runs of each measurement are made in KELV_BENCH_ROUNDS rounds (default 10) of
# KELV_BENCH_RUNS / rounds runs per command (default 200 in all), each round starting with
# another command, so a drift of the machine's speed does not favour one of them.
#
# Usage: bench/warm_launch.sh [extra hyperfine options]
# Needs: hyperfine, a JDK (javac, java), python3. Builds the optimised programs in build/bench.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

command -v hyperfine >/dev/null || { echo "warm_launch: hyperfine is not installed" >&2; exit 1; }
command -v javac >/dev/null || { echo "warm_launch: a JDK is needed for the stand-in daemon" >&2; exit 1; }

build=${KELV_BENCH_BUILD_DIR:-build/bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELV_BUILD_TESTS=OFF \
  -DKELV_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target kelv_exe kelv_warm_client kelv_child_starter >/dev/null
kelv=$repo/$build/src/kelv/kelv
client=$repo/$build/bench/kelv_warm_client
starter=$repo/$build/bench/kelv_child_starter
baseline=${KELV_BENCH_BASELINE:-}
if [[ -n "$baseline" && ! -x "$baseline" ]]; then
  echo "warm_launch: the baseline $baseline is not an executable" >&2
  exit 1
fi

work=$(mktemp -d)
daemon_pid=
cleanup() {
  if [[ -n "$daemon_pid" ]]; then kill "$daemon_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Both launchers run as installed copies, each with its resolver library beside it: one
# executable file as the linker wrote it takes a dozen more page faults per start than a
# copy of it (0.2-0.5 ms on this kind of machine), which would tell on a build against a
# copied baseline rather than on the code.
install_copy() {
  local from=$1 into=$2
  mkdir -p "$into"
  cp "$from" "$into/kelv"
  local library
  library=$(dirname "$from")/libkelv-darezeva.so
  if [[ -f "$library" ]]; then cp "$library" "$into/"; fi
  echo "$into/kelv"
}
kelv=$(install_copy "$kelv" "$work/kelv")
if [[ -n "$baseline" ]]; then baseline=$(install_copy "$baseline" "$work/baseline"); fi

# The workspaces: the stand-in daemon as the class path; warm (ws/) and no-daemon (nd/).
source "$repo/bench/kelv/launch_workspaces.sh"
make_launch_workspaces "$work" "$repo"
cd "$work/ws"
# The first run starts the daemon and fills the caches.
"$kelv" warm >/dev/null
daemon_pid=$(cat out/kelv-daemon/processId)

runs=${KELV_BENCH_RUNS:-200}
rounds=${KELV_BENCH_ROUNDS:-10}
per_round=$(( (runs + rounds - 1) / rounds ))

# measure LABEL NAME COMMAND [NAME COMMAND ...]: the commands' runs in $rounds rounds of
# hyperfine, each starting with another of the commands, so that a machine whose speed
# drifts (other work coming and going) weighs on every command alike; hyperfine alone runs
# each command's runs in one block.
measure() {
  local label=$1
  shift
  local -a names=() commands=()
  while (($#)); do
    names+=("$1")
    commands+=("$2")
    shift 2
  done
  local n=${#names[@]} round i k
  for ((round = 0; round < rounds; round++)); do
    local -a args=()
    for ((i = 0; i < n; i++)); do
      k=$(( (i + round) % n ))
      args+=(-n "${names[k]}" "${commands[k]}")
    done
    # Its warnings (outliers, a slow first run) are the rule on a busy machine: kept in the
    # log, shown only when it fails.
    hyperfine -N --style none --warmup "$(( round == 0 ? 20 : 2 ))" --runs "$per_round" \
      --export-json "$work/$label-$round.json" "${extra[@]}" "${args[@]}" \
      >"$work/$label-$round.log" 2>&1 || { cat "$work/$label-$round.log" >&2; return 1; }
  done
}
extra=("$@")

# faults LABEL NAME COMMAND [NAME COMMAND ...]: the page faults of one run of each command,
# its children included (the minor faults of the waited-for processes, averaged over a few
# runs): the code and data a start touches, which its times alone do not tell apart.
faults() {
  local label=$1
  shift
  python3 - "$work/faults-$label.json" "$@" <<'PY'
import json, resource, shlex, subprocess, sys
out, pairs = sys.argv[1], sys.argv[2:]
runs, faults = 20, {}
for name, command in zip(pairs[::2], pairs[1::2]):
    argv = shlex.split(command)
    before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_minflt
    for _ in range(runs):
        subprocess.run(argv, stdout=subprocess.DEVNULL, check=True)
    faults[name] = (resource.getrusage(resource.RUSAGE_CHILDREN).ru_minflt - before) / runs
json.dump(faults, open(out, "w"))
PY
}

warm=(kelv "$kelv compile")
nd=(kelv-no-daemon "$kelv --no-daemon compile")
if [[ -n "$baseline" ]]; then
  warm+=(baseline "$baseline compile")
  nd+=(baseline-no-daemon "$baseline --no-daemon compile")
fi
measure warm "${warm[@]}" bare-client "$client out/kelv-daemon compile"
faults warm "${warm[@]}" bare-client "$client out/kelv-daemon compile"

cd "$work/nd"
child="$work/fakejdk/bin/java -Dfile.encoding=UTF-8 -cp $work/standin kelv.daemon.KelvNoDaemonMain $work/nd/out/kelv-no-daemon/run regular compile"
measure nd "${nd[@]}" starter "$starter $child" child "$child"
faults nd "${nd[@]}" starter "$starter $child" child "$child"

python3 - "$work" <<'PY'
import glob, json, os, statistics, sys
def figures(label):
    times = {}
    page_faults = json.load(open(os.path.join(sys.argv[1], "faults-" + label + ".json")))
    for path in sorted(glob.glob(os.path.join(sys.argv[1], label + "-*.json"))):
        for r in json.load(open(path))["results"]:
            times.setdefault(r["command"], []).extend(r["times"])
    out = {}
    for name, t in times.items():
        out[name] = {"mean": statistics.fmean(t), "median": statistics.median(t)}
        print(f"{label} {name}: {len(t)} runs, mean {out[name]['mean'] * 1e3:.2f} ms "
              f"(sd {statistics.pstdev(t) * 1e3:.2f}), median {out[name]['median'] * 1e3:.2f} ms, "
              f"min {min(t) * 1e3:.2f}, max {max(t) * 1e3:.2f}, "
              f"{page_faults[name]:.0f} page faults")
    return out
warm, nd = figures("warm"), figures("nd")
for stat in ("mean", "median"):
    b = warm["bare-client"][stat]
    for name in ("kelv", "baseline"):
        if name not in warm:
            continue
        k = warm[name][stat]
        print(f"warm launch ({stat}s): {name} {k * 1e3:.2f} ms, bare client {b * 1e3:.2f} ms, "
              f"ratio {k / b:.2f} (goal <= 1.3)")
for stat in ("mean", "median"):
    c = nd["child"][stat]
    for name in ("kelv-no-daemon", "baseline-no-daemon"):
        if name not in nd:
            continue
        k = nd[name][stat]
        print(f"no-daemon start ({stat}s): {name} {k * 1e3:.2f} ms, child {c * 1e3:.2f} ms, "
              f"adds {(k - c) * 1e3:.2f} ms (goal <= 3 ms)")
    s = nd["starter"][stat]
    print(f"no-daemon start ({stat}s): a bare starter of the child adds {(s - c) * 1e3:.2f} ms")
PY
python3 - "$work" <<'PY'
import json, os, sys
nd = json.load(open(os.path.join(sys.argv[1], "faults-nd.json")))
for name in ("kelv-no-daemon", "baseline-no-daemon", "starter"):
    if name in nd:
        print(f"no-daemon start (page faults): {name} adds {nd[name] - nd['child']:.0f} to the "
              f"child's {nd['child']:.0f}")
PY
