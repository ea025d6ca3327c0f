#!/usr/bin/env bash
# Builds every configuration (native, i386, asan) and runs every test, then
# builds the fuzz targets and runs each for a few seconds from its seeds, then
# cross-builds the Windows module, checks what its loader will see and runs it
# in Wine; then builds the engine in WebAssembly and the page, runs the
# engine's tests under Node and the page's in headless Chromium.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

for preset in native i386 asan fuzz win32; do
  echo "=== $preset ==="
  cmake --preset "$preset"
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done

# The engine in WebAssembly: its tests under Node; then the page in headless
# Chromium, its grafts against the native command line's files.
echo "=== web ==="
bash scripts/web.sh --build
ctest --preset web
(cd web && node --test tests/)
