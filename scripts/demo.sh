#!/usr/bin/env bash
# Builds the plug-in and the emulated host, and runs the demo host program.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset native >/dev/null
cmake --build --preset native --target demo_host rhythmgraft >/dev/null
./build/native/bin/demo_host
