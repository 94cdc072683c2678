# Sourced by bench/warm_launch.sh and scripts/startup-order.sh: the workspaces their starts
# run in.
#
# make_launch_workspaces WORK REPO: under WORK, the stand-in daemon compiled into a class
# folder that serves as the class path (standin/); a workspace whose value caches name it
# and this machine's Java (ws/); a no-daemon workspace with the same class path and a Java
# home whose "java" does nothing, so its child costs the same whoever starts it (nd/,
# fakejdk/); the stand-in's script; and HOME, XDG_CACHE_HOME and KELV_STANDIN_SCRIPT
# exported to point there.
make_launch_workspaces() {
  local work=$1 repo=$2 version java_home
  javac -d "$work/standin" "$repo"/tests/fixtures/daemon/kelv/daemon/*.java
  version=$(sed -n 's/^kelvVersion=//p' \
    "$repo"/src/kelv/resources/kelv/constants/BuildInfo.buildinfo.properties)
  java_home=$(dirname "$(dirname "$(readlink -f "$(command -v java)")")")
  mkdir -p "$work/ws/out/kelv-launcher" "$work/nd/out/kelv-launcher" "$work/fakejdk/bin" \
    "$work/home" "$work/cache"
  printf '"%s"\n"%s"' "$version" "$work/standin" >"$work/ws/out/kelv-launcher/resolve-runner"
  printf '"zulu:21"\n"%s"' "$java_home" >"$work/ws/out/kelv-launcher/java-home"
  cp "$work/ws/out/kelv-launcher/resolve-runner" "$work/nd/out/kelv-launcher/"
  printf '"zulu:21"\n"%s"' "$work/fakejdk" >"$work/nd/out/kelv-launcher/java-home"
  cp "$(type -P true)" "$work/fakejdk/bin/java"
  printf 'out ok\\n\nexit 0\n' >"$work/script"
  export HOME=$work/home XDG_CACHE_HOME=$work/cache KELV_STANDIN_SCRIPT=$work/script
}
