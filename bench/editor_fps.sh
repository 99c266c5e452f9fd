#!/usr/bin/env bash
# Frames per second of the corner editor in a real window on a private X
# server, at N = 256, 1024 and 4096, while the pointer keeps moving over the
# window. The baseline is the frame's fixed 25 ms pause with its poll, timed
# in the same run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test

build=${TEXCUT_BENCH_DIR:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTEXCUT_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_editor_fps >/dev/null
photo="$build/photo-6000x4000.jpg"
if [[ ! -f "$photo" ]]; then
  convert -size 6000x4000 plasma:fractal -seed 7 -blur 0x1 -attenuate 0.25 +noise Gaussian \
    -quality 90 "$photo"
fi

# The editor window is centred on the 1280 x 1024 screen: its client area
# spans (320, 272) to (960, 752). The mover sweeps the pointer across it.
cat >"$build/move-pointer.sh" <<'MOVER'
#!/bin/sh
while :; do
  for x in 340 420 500 580 660 740 820 900 940; do
    xdotool mousemove "$x" $((300 + x / 3)) 2>/dev/null
    sleep 0.005
  done
done
MOVER
chmod +x "$build/move-pointer.sh"
tests/gui/with-xvfb.sh sh -c "'$build/move-pointer.sh' & mover=\$!; \
  '$build/bench/bench_editor_fps' '$photo' ${FRAMES:-200}; status=\$?; kill \$mover; exit \$status"
