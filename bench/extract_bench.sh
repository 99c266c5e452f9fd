#!/usr/bin/env bash
# Times the whole extraction of a 24-megapixel JPEG (texcut-cli extract, whole
# process) at N = 1024 and 4096 against the same job done by a small OpenCV
# program run with glibc's huge-page malloc. Both run in the same hyperfine
# session, so the ratio holds even on a noisy machine.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=bench/peer_setup.sh
source bench/peer_setup.sh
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
