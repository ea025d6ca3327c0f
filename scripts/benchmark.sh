#!/usr/bin/env bash
# Builds the native and i386 configurations and measures CREATE in both:
# create_benchmark (Google Benchmark, native only), each size for at least
# two seconds of timed CREATE, then create_timing (the standard clock, five
# runs at 1 000 and 10 000 measures) in the native and the i386 build. Further
# options go to create_benchmark, e.g. --benchmark_repetitions=3.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset native >/dev/null
cmake --build --preset native --target create_benchmark create_timing rhythmgraft >/dev/null
cmake --preset i386 >/dev/null
cmake --build --preset i386 --target create_timing rhythmgraft >/dev/null

./build/native/bin/create_benchmark --benchmark_min_time=2 "$@"
echo
./build/native/bin/create_timing
echo
./build/i386/bin/create_timing
