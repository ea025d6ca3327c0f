#!/usr/bin/env bash
# Builds the plug-in and the emulated host, and runs the demo host program;
# then grafts a rhythm in one of our MusicXML scores with the command line
# and shows the voices before and after.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset native >/dev/null
cmake --build --preset native --target demo_host rhythmgraft rhythmgraft_cli >/dev/null
./build/native/bin/demo_host

score=tests/musicxml/fixtures/lead_sheet.musicxml
grafted=$(mktemp --suffix=.musicxml)
trap 'rm -f "$grafted"' EXIT
echo
echo "rhythmgraft graft $score --source P1:2 --to P1:3-7 -o $grafted"
./build/native/bin/rhythmgraft graft "$score" --source P1:2 --to P1:3-7 -o "$grafted"
echo
echo "Before:"
./build/native/bin/rhythmgraft show "$score" --measures 2-7
echo
echo "After:"
./build/native/bin/rhythmgraft show "$grafted" --measures 2-7
