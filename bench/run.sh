#!/usr/bin/env bash
# Builds the benchmarks in release mode and runs them: loading a 24-megapixel
# JPEG against the decoding library's own floor, the corner-editor frame
# against the memory floor, the perspective resampling against OpenCV's
# warp (when libopencv-dev is there) and the cut through a lens against the
# pinhole cut. Figures are only comparable within one
# run. The whole-run comparisons with OpenCV are bench/extract_bench.sh and
# bench/projective_bench.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
build=${TEXCUT_BENCH_DIR:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTEXCUT_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_load bench_frame bench_rectify bench_lens >/dev/null
photo="$build/photo-6000x4000.jpg"
if [[ ! -f "$photo" ]]; then
  # Smooth shapes with fine noise compress and decode like a real photo.
  convert -size 6000x4000 plasma:fractal -seed 7 -blur 0x1 -attenuate 0.25 +noise Gaussian \
    -quality 90 "$photo"
fi
opts=(--benchmark_repetitions=5 --benchmark_report_aggregates_only=true)
"$build/bench/bench_frame" "${opts[@]}"
"$build/bench/bench_load" "${opts[@]}" "$photo"
"$build/bench/bench_rectify" "${opts[@]}"
# The cut through a lens against the pinhole cut, interleaved so that a busy
# machine slows both alike.
"$build/bench/bench_lens" --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true \
  --benchmark_report_aggregates_only=true
