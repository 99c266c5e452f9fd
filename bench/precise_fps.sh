#!/usr/bin/env bash
# The precise editor's speed in a real 1920 x 1080 window on a private X
# server with a 24-megapixel photo: open time against decoding alone, frame
# period while a corner is dragged (loupe and preview following), and the
# exact preview's delay after the button is let go. DRAGS and STEPS change
# how many drags and pointer steps per drag are timed; FINISH=1 turns "Even
# light" and "Tileable" on (the exact preview then finished, 3 x 3 copies).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test

build=${TEXCUT_BENCH_DIR:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTEXCUT_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_precise_fps >/dev/null
photo="$build/photo-6000x4000.jpg"
if [[ ! -f "$photo" ]]; then
  convert -size 6000x4000 plasma:fractal -seed 7 -blur 0x1 -attenuate 0.25 +noise Gaussian \
    -quality 90 "$photo"
fi
XVFB_SCREEN=2400x1350x24 tests/gui/with-xvfb.sh \
  "$build/bench/bench_precise_fps" "$photo" "${DRAGS:-5}" "${STEPS:-240}"
