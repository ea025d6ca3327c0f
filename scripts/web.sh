#!/usr/bin/env bash
# The page: installs what is missing, builds the web preset (the engine in
# WebAssembly and the page) into build/web/, and serves that folder on
# http://127.0.0.1:8000 with Python's static server.
#
#   bash scripts/web.sh           build and serve
#   bash scripts/web.sh --build   build only
set -euo pipefail
cd "$(dirname "$0")/.."

# Node and npm bundle the page (a machine's own Node, which may bring its
# npm along, is kept); Chromium runs its tests headless.
missing=()
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)
command -v python3 >/dev/null || missing+=(python3)
dpkg-query -W -f='${Status}' chromium 2>/dev/null | grep -q "install ok installed" || missing+=(chromium)
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if grep -q '"name": "web"' CMakePresets.json; then
  # A folder configured for the page alone is configured again for the preset.
  grep -qs -i emscripten build/web/CMakeCache.txt || rm -f build/web/CMakeCache.txt
  cmake --preset web
  cmake --build --preset web
else
  # Without the WebAssembly preset, the page alone: it engraves and selects,
  # and says that grafting needs the engine.
  cmake -S . -B build/web -DRHYTHMGRAFT_TESTS=OFF -DRHYTHMGRAFT_WEB_PAGE=ON >/dev/null
  cmake --build build/web --target web_page
fi

if [[ ${1:-} == --build ]]; then exit 0; fi
echo "Serving build/web/ on http://127.0.0.1:8000 (Ctrl-C stops it)"
exec python3 -m http.server 8000 --bind 127.0.0.1 --directory build/web
