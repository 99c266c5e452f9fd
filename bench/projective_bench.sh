#!/usr/bin/env bash
# Times the whole perspective cut of a 24-megapixel JPEG (texcut-cli extract
# --mapping projective, whole process) at 1024 x 1024 and 4096 x 4096 against
# the same cut by the OpenCV program of bench/peer (imread, warpPerspective,
# imwrite, glibc's huge-page malloc) and by ImageMagick's -distort
# Perspective (its default EWA filter), all in the same hyperfine session,
# then the peak memory of each beside the classic extraction's.
# RUNS (10) sets the runs per command; ImageMagick gets a third of them.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/peer_setup.sh
source bench/peer_setup.sh
# shellcheck source=bench/bench_quad.sh
source bench/bench_quad.sh
runs=${RUNS:-10}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
report=()
for n in 1024 4096; do
  # The slanted quad of bench/extract_bench.sh (46 % of the picture), given
  # to the peer in N x N grid units and to the others in picture pixels.
  bench_quad "$n"
  im="${px[0]},${px[1]} 0,0  ${px[2]},${px[3]} $n,0  ${px[4]},${px[5]} $n,$n  ${px[6]},${px[7]} 0,$n"
  # Each run saves a new file, as a user saving a texture does.
  hyperfine --warmup 1 --runs "$runs" --export-markdown "$out/n$n.md" \
    --prepare "rm -f $out/t.bmp $out/o.bmp $out/m.bmp" \
    -n "texcut projective N=$n" "$build/texcut-cli extract $photo $out/t.bmp --mapping projective --corners $corners --size $n" \
    -n "opencv N=$n" "GLIBC_TUNABLES=glibc.malloc.hugetlb=1 $peer $photo $out/o.bmp $n ${c[*]}"
  hyperfine --runs "$(((runs + 2) / 3))" --export-markdown "$out/im$n.md" \
    --prepare "rm -f $out/m.bmp" \
    -n "imagemagick EWA N=$n" "convert $photo -virtual-pixel black -define distort:viewport=${n}x${n}+0+0 -distort Perspective '$im' +repage $out/m.bmp"
  cat "$out/n$n.md" "$out/im$n.md"
  for job in "projective:$build/texcut-cli extract $photo $out/t.bmp --mapping projective --corners $corners --size $n" \
             "classic:$build/texcut-cli extract $photo $out/t.bmp --size $n --corners $(IFS=,; echo "${c[*]}")" \
             "opencv:env GLIBC_TUNABLES=glibc.malloc.hugetlb=1 $peer $photo $out/o.bmp $n ${c[*]}"; do
    rm -f "$out/t.bmp" "$out/o.bmp"
    kb=$(/usr/bin/time -f %M sh -c "${job#*:} >/dev/null" 2>&1 | tail -1)
    report+=("N=$n ${job%%:*}: peak memory $((kb / 1024)) MiB")
  done
done
printf '%s\n' "${report[@]}"
