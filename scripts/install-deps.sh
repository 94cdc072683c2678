#!/usr/bin/env bash
# Installs the Debian packages the project builds, tests and benchmarks with.
# Idempotent and quick when everything is present: apt-get runs only for what is missing.
# Run as root (or with sudo available).
set -euo pipefail

packages=(
  # toolchain
  g++ cmake ninja-build pkg-config git
  # tests and benchmarks
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  # whole-process timings of bench/warm_launch.sh
  hyperfine
  # the recorded starts of scripts/startup-order.sh
  valgrind
  # the archive tools the unpacking tests build their fixtures with (ar from binutils)
  zip xz-utils zstd bzip2 binutils
  # libraries (cmake/Dependencies.cmake says what each one it finds is for; the others are
  # there for the resolver as it grows: text formatting, HTTP, XML, HTML pages, parser
  # combinators, archives and compression, content types)
  libicu-dev libfmt-dev nlohmann-json3-dev libcli11-dev libfyaml-dev tao-pegtl-dev
  libcurl4-openssl-dev libexpat1-dev libgumbo-dev libarchive-dev libmagic-dev libssl-dev
  zlib1g-dev liblzma-dev libtsl-ordered-map-dev
  # the JVM that runs the test stand-in of the build daemon
  openjdk-17-jdk-headless
  # /usr/share/maven-repo: real POM files for the XML and POM reader tests and benchmarks,
  # and real roots for the resolution corpus test; the packages of the second line bring
  # relocations onto other versions of the same module and onto other modules, those of
  # the third the modules that roots of the others depend on
  libmaven3-core-java
  libplexus-container-default1.5-java libspring-core-java libwebsocket-api-java
  libmaven-jar-plugin-java libsurefire-java
  libjline2-java libhttpmime-java libeasymock-java libjmock-java liblog4j1.2-java
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "install-deps: installing ${missing[*]}" >&2
sudo=()
if [[ $(id -u) -ne 0 ]]; then
  command -v sudo >/dev/null || { echo "install-deps: run as root to install ${missing[*]}" >&2; exit 1; }
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
