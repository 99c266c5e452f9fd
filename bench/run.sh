#!/usr/bin/env bash
# Builds the benchmarks in release mode, makes a 6000 x 4000 photo-like JPEG
# (quality 90) once, and runs them. Figures are only comparable within one run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
build=${TEXCUT_BENCH_DIR:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTEXCUT_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_load >/dev/null
photo="$build/photo-6000x4000.jpg"
if [[ ! -f "$photo" ]]; then
  # Smooth shapes with fine noise compress and decode like a real photo.
  convert -size 6000x4000 plasma:fractal -seed 7 -attenuate 0.4 +noise Gaussian \
    -quality 90 "$photo"
fi
"$build/bench/bench_load" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "$photo"
