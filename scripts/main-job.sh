#!/usr/bin/env bash
# The main job end to end on this machine: installs what is needed, builds `kelv` and the
# stand-in daemon, publishes the stand-in as com.quenfol:kelv-runner-daemon_3 at the
# launcher's version into an example Maven repository inside the build folder, publishes an
# example runtime index listing the default runtime id (a small runtime whose bin/java hands
# over to the system Java) into a second one, and runs `kelv` in an example workspace that
# asks for no runtime, so the default id applies. The launcher resolves and downloads the
# daemon, loads the index, downloads, verifies and unpacks the runtime, starts the daemon on
# it and prints its answer. The stand-in daemon is ended afterwards.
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

# The example runtime index: the build's index module for this machine, listing the default
# runtime id's distribution with one archive and its SHA-256 side file.
runtimes="$build/example-runtimes"
rm -rf "$runtimes" "$build/example-cache"
property() { sed -n "s/^$1=//p" "$root/src/kelv/resources/kelv/client/$2.buildinfo.properties"; }
default_id=$(property defaultJvmId BuildInfo | sed 's/\\:/:/g')
index_version=$(property darezevaJvmIndexVersion Versions)
case "$(uname -m)" in
  x86_64) arch=amd64 ;;
  aarch64 | arm64) arch=arm64 ;;
  *) arch=arm ;;
esac
distribution=${default_id%%:*}
system_java=$(readlink -f "$(command -v java)")
mkdir -p "$runtimes/src/$distribution/bin" "$runtimes/dist" "$runtimes/index/darezeva/jvm/indices/v1"
printf '#!/bin/sh\nexec %q "$@"\n' "$system_java" >"$runtimes/src/$distribution/bin/java"
chmod 755 "$runtimes/src/$distribution/bin/java"
archive="$runtimes/dist/$distribution-${default_id#*:}.tgz"
tar -czf "$archive" -C "$runtimes/src" "$distribution"
sha256sum "$archive" | cut -d' ' -f1 >"$archive.sha256"
printf '{"%s": {"%s": "tgz+file://%s"}}\n' "$distribution" "${default_id#*:}" "$archive" \
  >"$runtimes/index/darezeva/jvm/indices/v1/linux-$arch.json"
index_folder="$runtimes/com/quenfol/jvm/index-linux-$arch/$index_version"
mkdir -p "$index_folder"
printf '<project><modelVersion>4.0.0</modelVersion><groupId>com.quenfol.jvm</groupId><artifactId>%s</artifactId><version>%s</version></project>\n' \
  "index-linux-$arch" "$index_version" >"$index_folder/index-linux-$arch-$index_version.pom"
(cd "$runtimes/index" && zip -q -X -r "$index_folder/index-linux-$arch-$index_version.jar" darezeva)
# What the stand-in daemon answers: its arguments on standard output, then exit code 0.
printf 'out The stand-in daemon ran the command: $0 $1\\n\nexit 0\n' >"$build/standin-script"

(($# > 0)) || set -- hello world
status=0
(
  cd "$workspace"
  KELV_LOCAL_TEST_REPO="$repo" DAREZEVA_REPOSITORIES="file:$runtimes" \
    XDG_CACHE_HOME="$build/example-cache" KELV_STANDIN_SCRIPT="$build/standin-script" \
    "$build/src/kelv/kelv" "$@"
) || status=$?
if [[ -f "$workspace/out/kelv-daemon/processId" ]]; then
  kill "$(cat "$workspace/out/kelv-daemon/processId")" 2>/dev/null || true
fi
exit "$status"
