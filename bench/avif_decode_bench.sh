#!/usr/bin/env bash
# Decoding a 24-megapixel AVIF, whole process against whole process, in one
# run: texcut's loader (bench_decode_modern: every decoder, the picture into
# the store's pixels, then written as a 24-bit BMP; and the load alone,
# writing nothing) against
#   avifdec -j all FILE out.y4m   libavif with dav1d on every core; Y4M skips
#                                 the RGB conversion texcut does, in its favour
# and texcut's loader as it was before libavif (--libheif: libheif's AV1
# path). On two cores (taskset -c $PAIR, default 0,1) and on all; ROUNDS
# runs of each in turn (default 7), medians and ratios printed.
# The picture is the benchmark photo (plasma, 6000 x 4000) through avifenc:
# 4:4:4 as avifenc keeps a JPEG of quality 90, and 4:2:0 as phones write.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
build=${TEXCUT_BENCH_DIR:-build-bench}
rounds=${ROUNDS:-7}
pair=${PAIR:-0,1}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTEXCUT_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target bench_decode_modern >/dev/null
work="$build/avif-decode"
mkdir -p "$work"
jpeg="$work/photo.jpg"
[[ -f "$jpeg" ]] || convert -size 6000x4000 plasma:fractal -seed 7 -blur 0x1 -attenuate 0.25 \
  +noise Gaussian -quality 90 "$jpeg"
[[ -f "$work/photo-444.avif" ]] || avifenc -s 8 -j all "$jpeg" "$work/photo-444.avif" >/dev/null
[[ -f "$work/photo-420.avif" ]] || avifenc -s 8 -j all -y 420 "$jpeg" "$work/photo-420.avif" >/dev/null

source bench/timing.sh

ours=$build/bench/bench_decode_modern
# compare LABEL FILE [taskset -c CORES]
compare() {
  local label=$1 file=$2
  shift 2
  local t=() l=() b=() r=() i
  for ((i = 0; i < rounds; i++)); do
    t+=("$(time_ms "$@" "$ours" "$file" "$work/out.bmp")")
    r+=("$(time_ms "$@" avifdec -j all "$file" "$work/out.y4m")")
    l+=("$(time_ms "$@" "$ours" "$file")")
    b+=("$(time_ms "$@" "$ours" --libheif "$file" "$work/out.bmp")")
  done
  local mt ml mb mr
  mt=$(printf '%s\n' "${t[@]}" | median)
  ml=$(printf '%s\n' "${l[@]}" | median)
  mb=$(printf '%s\n' "${b[@]}" | median)
  mr=$(printf '%s\n' "${r[@]}" | median)
  printf '%-18s texcut to BMP %4d ms, avifdec -j all to Y4M %4d ms: %s x; load alone %4d ms: %s x; libheif before %4d ms: %s x\n' \
    "$label" "$mt" "$mr" "$(ratio "$mt" "$mr")" "$ml" "$(ratio "$ml" "$mr")" "$mb" "$(ratio "$mb" "$mr")"
}
echo "24 MP AVIF ($(identify -format '%wx%h' "$jpeg")), median of $rounds runs each," \
  "$(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)," \
  "AVX-512: $(grep -q avx512f /proc/cpuinfo && echo yes || echo no)"
compare "4:4:4, cores $pair" "$work/photo-444.avif" taskset -c "$pair"
compare "4:2:0, cores $pair" "$work/photo-420.avif" taskset -c "$pair"
compare "4:4:4, all cores" "$work/photo-444.avif"
compare "4:2:0, all cores" "$work/photo-420.avif"
rm -f "$work/out.bmp" "$work/out.y4m"
