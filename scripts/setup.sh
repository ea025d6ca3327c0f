#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build and test the project.
# Run as root; does nothing when everything is there.
set -euo pipefail

# clang and its runtime libraries (libFuzzer, the sanitizers) build the fuzz
# targets.
# g++-mingw-w64-i686 cross-builds the Windows module.
packages=(cmake make g++ g++-multilib googletest libgtest-dev libgmock-dev libbenchmark-dev binutils
  clang libclang-rt-14-dev g++-mingw-w64-i686)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done

if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
