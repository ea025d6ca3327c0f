#!/usr/bin/env bash
# Builds the native configuration and runs the CREATE benchmark, each size for
# at least two seconds of timed CREATE. Further options go to the benchmark,
# e.g. --benchmark_repetitions=3.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset native >/dev/null
cmake --build --preset native --target create_benchmark rhythmgraft >/dev/null
./build/native/bin/create_benchmark --benchmark_min_time=2 "$@"

# The MusicXML graft against MuseScore 3 opening and saving the same score
# (8 staves of 500 measures, best of 3). MUSICXML_BENCHMARK_OPTIONS changes
# it, e.g. "--measures 2000 --no-mscz". Fails when the graft comes out wrong.
read -r -a musicxml_options <<<"${MUSICXML_BENCHMARK_OPTIONS:-}"
cmake --build --preset native --target musicxml_benchmark >/dev/null
./build/native/bin/musicxml_benchmark "${musicxml_options[@]}"
