#!/usr/bin/env bash
# The page: installs what is missing, builds the web preset (the engine in
# WebAssembly and the page) into build/web/, and serves that folder on
# http://127.0.0.1:8000 with Python's static server.
#
#   bash scripts/web.sh           build and serve
#   bash scripts/web.sh --build   build only
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh --web

# Debian's emscripten finds its optimiser's JavaScript parser there.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
cmake --preset web
cmake --build --preset web

if [[ ${1:-} == --build ]]; then exit 0; fi
echo "Serving build/web/ on http://127.0.0.1:8000 (Ctrl-C stops it)"
exec python3 -m http.server 8000 --bind 127.0.0.1 --directory build/web
