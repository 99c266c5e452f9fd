# Sourced by the whole-run benchmarks: installs what they need, builds
# texcut-cli (Release) into $build and the OpenCV peer into $peer, and makes
# the 24-megapixel JPEG $photo (quality 90) once.
scripts/install-deps.sh test
source bench/need_packages.sh
need_packages hyperfine libopencv-dev time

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
