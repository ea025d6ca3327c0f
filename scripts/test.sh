#!/usr/bin/env bash
# Builds every configuration (native, i386, asan) and runs every test, then
# builds the fuzz targets and runs each for a few seconds from its seeds, then
# cross-builds the Windows module, checks what its loader will see and runs it
# in Wine; then builds the page and runs its tests in headless Chromium.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

for preset in native i386 asan fuzz win32; do
  echo "=== $preset ==="
  cmake --preset "$preset"
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done

# The page in headless Chromium, against the native command line's files.
echo "=== page ==="
bash scripts/web.sh --build
(cd web && node --test tests/)
