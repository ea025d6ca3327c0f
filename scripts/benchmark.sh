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
