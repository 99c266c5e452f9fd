#!/usr/bin/env bash
# Decoding time of a 12-megapixel HEIC, AVIF and WebP photo: texcut's
# loader (bench_decode_modern: the file through libheif, libavif or libwebp
# into the store's pixels) against the formats' reference command-line decoders in
# the same run, each as a whole process, ROUNDS times in turn (default 7);
# the medians and their ratio are printed.
#   heif-convert  HEIC and AVIF to Y4M (libheif, as texcut for HEIC; Y4M
#                 skips the RGB conversion texcut does, in their favour)
#   avifdec -j all  AVIF to Y4M (libavif with dav1d on every core), and to
#                 an uncompressed PNG (--png-compress 0: its RGB conversion,
#                 little writing cost)
#   dwebp -mt     WebP to PPM
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
build=${TEXCUT_BENCH_DIR:-build-bench}
rounds=${ROUNDS:-7}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTEXCUT_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_decode_modern >/dev/null
work="$build/modern-decode"
mkdir -p "$work"
src="$work/photo-4000x3000.png"
if [[ ! -f "$src" ]]; then
  # Smooth shapes with fine noise compress and decode like a real photo.
  convert -size 4000x3000 plasma:fractal -seed 7 -blur 0x1 -attenuate 0.25 +noise Gaussian "$src"
fi
[[ -f "$work/photo.heic" ]] || heif-enc -q 80 "$src" -o "$work/photo.heic" >/dev/null
[[ -f "$work/photo.avif" ]] || avifenc -s 8 -j all -q 70 "$src" "$work/photo.avif" >/dev/null 2>&1 ||
  avifenc -s 8 -j all --min 20 --max 30 "$src" "$work/photo.avif" >/dev/null
[[ -f "$work/photo.webp" ]] || cwebp -quiet -q 80 "$src" -o "$work/photo.webp"

source bench/timing.sh

ours=$build/bench/bench_decode_modern
compare() {
  local label=$1 file=$2
  shift 2
  local t=() r=() i
  for ((i = 0; i < rounds; i++)); do
    t+=("$(time_ms "$ours" "$file")")
    r+=("$(time_ms "$@")")
  done
  local mt mr
  mt=$(printf '%s\n' "${t[@]}" | median)
  mr=$(printf '%s\n' "${r[@]}" | median)
  printf '%-34s texcut %5d ms   reference %5d ms   ratio %s\n' "$label" "$mt" "$mr" "$(ratio "$mt" "$mr")"
}
echo "12 MP ($(identify -format '%wx%h' "$src")), median of $rounds runs each, $(nproc) cores"
compare "HEIC vs heif-convert (Y4M)" "$work/photo.heic" heif-convert "$work/photo.heic" "$work/out.y4m"
compare "AVIF vs heif-convert (Y4M)" "$work/photo.avif" heif-convert "$work/photo.avif" "$work/out.y4m"
compare "AVIF vs avifdec -j all (Y4M)" "$work/photo.avif" avifdec -j all "$work/photo.avif" "$work/out.y4m"
compare "AVIF vs avifdec -j all (PNG, level 0)" "$work/photo.avif" \
  avifdec -j all --png-compress 0 "$work/photo.avif" "$work/out.png"
compare "WebP vs dwebp -mt (PPM)" "$work/photo.webp" dwebp -mt "$work/photo.webp" -ppm -o "$work/out.ppm"
rm -f "$work/out.y4m" "$work/out.ppm" "$work/out.png"
