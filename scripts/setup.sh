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
packages=(cmake make g++ g++-multilib googletest libgtest-dev libgmock-dev libbenchmark-dev binutils
  clang libclang-rt-14-dev g++-mingw-w64-i686 wine wine32:i386 libpugixml-dev libzip-dev musescore3)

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
