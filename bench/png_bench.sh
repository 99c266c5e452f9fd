#!/usr/bin/env bash
# Times the whole perspective cut of a 24-megapixel JPEG to 4096 x 4096
# (texcut-cli extract --mapping projective, the quad of
# bench/projective_bench.sh) written as PNG against the same cut written as
# BMP, in interleaved rounds per set of cores, and prints PNG / BMP from the
# medians with the files' sizes.
# CORES: the core sets to run on, as taskset takes them, "all" for every
# core (default "0,1 all"); RUNS (10) the rounds; BASELINE, another
# texcut-cli (an older build), to time its PNG cut in the same rounds too.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/bench_quad.sh
source bench/bench_quad.sh
scripts/install-deps.sh test
command -v python3 >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq python3
build=${TEXCUT_BENCH_DIR:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTEXCUT_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target texcut-cli >/dev/null
photo="$build/photo-6000x4000.jpg"
if [[ ! -f "$photo" ]]; then
  convert -size 6000x4000 plasma:fractal -seed 7 -blur 0x1 -attenuate 0.25 +noise Gaussian \
    -quality 90 "$photo"
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
n=4096
bench_quad "$n"
for cores in ${CORES:-0,1 all}; do
  pin=""
  [[ $cores != all ]] && pin="taskset -c $cores"
  jobs=("bmp|$out/t.bmp|$pin $build/texcut-cli"
        "png|$out/t.png|$pin $build/texcut-cli")
  [[ -n ${BASELINE:-} ]] && jobs+=("baseline png|$out/b.png|$pin $BASELINE")
  # Rounds of one run of each, so that the load of a shared machine weighs
  # on all alike; each run saves a new file, as a user saving a texture does.
  python3 bench/interleaved_rounds.py "${RUNS:-10}" "$cores" \
    "extract $photo OUT --mapping projective --corners $corners --size $n" "${jobs[@]}"
  pngcheck -q "$out/t.png"
  sizes="bmp $(stat -c %s "$out/t.bmp"), png $(stat -c %s "$out/t.png")"
  [[ -n ${BASELINE:-} ]] && sizes+=", baseline png $(stat -c %s "$out/b.png")"
  echo "  sizes: $sizes bytes"
done
