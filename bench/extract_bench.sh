#!/usr/bin/env bash
# Times the whole extraction of a 24-megapixel JPEG (texcut-cli extract, whole
# process) at N = 1024 and 4096 against the same job done by a small OpenCV
# program run with glibc's huge-page malloc. Both run in the same hyperfine
# session, so the ratio holds even on a noisy machine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
need=()
for p in hyperfine libopencv-dev; do
  [[ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" == "install ok installed" ]] || need+=("$p")
done
if ((${#need[@]})); then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

build=${TEXCUT_BENCH_DIR:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTEXCUT_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target texcut-cli >/dev/null
peer="$build/warp_peer"
if [[ ! -x "$peer" || bench/peer/warp_peer.cpp -nt "$peer" ]]; then
  # shellcheck disable=SC2046
  g++ -O2 -std=c++17 bench/peer/warp_peer.cpp -o "$peer" $(pkg-config --cflags --libs opencv4)
fi
photo="$build/photo-6000x4000.jpg"
if [[ ! -f "$photo" ]]; then
  convert -size 6000x4000 plasma:fractal -seed 7 -blur 0x1 -attenuate 0.25 +noise Gaussian \
    -quality 90 "$photo"
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for n in 1024 4096; do
  # A slanted quadrilateral, as a user would mark a wall.
  c=($((n / 5)) $((n / 7)) $((n - n / 6)) $((n / 4)) $((n - n / 9)) $((n - n / 5)) $((n / 8)) $((n - n / 10)))
  corners=$(IFS=,; echo "${c[*]}")
  # Each run saves a new file, as a user saving a texture does.
  hyperfine --warmup 2 --runs "${RUNS:-10}" --export-markdown "$out/n$n.md" \
    --prepare "rm -f $out/t.bmp $out/o.bmp" \
    -n "texcut N=$n" "$build/texcut-cli extract $photo $out/t.bmp --size $n --corners $corners" \
    -n "opencv N=$n" "GLIBC_TUNABLES=glibc.malloc.hugetlb=1 $peer $photo $out/o.bmp $n ${c[*]}"
done
