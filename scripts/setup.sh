#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build and test the project.
# Run as root; does nothing when everything is there.
set -euo pipefail

# pugixml and libzip read and write MusicXML for the command line, and
# MuseScore 3 (mscore3) is the reference reader its tests check scores with.
# clang and its runtime libraries (libFuzzer, the sanitizers) build the fuzz
# targets.
# g++-mingw-w64-i686 cross-builds the Windows module, and Wine with its 32-bit
# half (wine32, from the i386 architecture) runs it.
# emscripten builds the engine in WebAssembly; its optimiser parses
# JavaScript with node-acorn, Node runs the tests and npm brings the page's
# packages; Chromium runs the page's tests headless, and Python serves it.
#
#   bash scripts/setup.sh         everything the test command needs
#   bash scripts/setup.sh --web   only what the page needs (scripts/web.sh)
web_packages=(cmake make python3 emscripten node-acorn chromium)
# A machine's own Node, which may bring its npm along, is kept.
command -v node >/dev/null || web_packages+=(nodejs)
command -v npm >/dev/null || web_packages+=(npm)
packages=("${web_packages[@]}")
if [[ ${1:-} != --web ]]; then
  packages+=(g++ g++-multilib googletest libgtest-dev libgmock-dev libbenchmark-dev binutils clang libclang-rt-14-dev
    g++-mingw-w64-i686 wine wine32:i386 libpugixml-dev libzip-dev zlib1g-dev musescore3)
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# pugixml is built from Debian's source package, with its compact node layout
# (a parsed score takes about a third of the memory of the packaged
# library's), for every configuration that builds the command line; zlib and
# libzip too for WebAssembly, where no library is installed. The sources are
# kept under build/deps, which a clean build removes.
fetch_source() {
  local package=$1 dir=build/deps/$1 marker=$2
  [[ -f $dir/$marker ]] && return
  echo "Fetching $package's Debian source into $dir"
  if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && ! grep -qs '^deb-src' /etc/apt/sources.list; then
    cat >/etc/apt/sources.list.d/rhythmgraft-src.sources <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
    apt-get update -q
  fi
  local fetch
  fetch=$(mktemp -d)
  (cd "$fetch" && apt-get source -q "$package" >/dev/null 2>&1 || apt-get source -q "$package")
  rm -rf "$dir"
  mkdir -p "$(dirname "$dir")"
  mv "$fetch"/"$package"-*/ "$dir"
  rm -rf "$fetch"
}
fetch_source pugixml src/pugixml.cpp
fetch_source zlib zlib.h
fetch_source libzip lib/zip.h
