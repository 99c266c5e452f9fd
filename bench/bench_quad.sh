# Sourced by the whole-run benchmarks: the slanted quad of
# bench/extract_bench.sh (46 % of the picture) for an N x N output. Sets `c`
# to its corners in N x N grid units (as the OpenCV peer takes them), `px`
# to the same in pixels of the 6000 x 4000 picture, and `corners` to `px`
# as --corners takes it.
bench_quad() {
  local n=$1 i
  c=($((n / 5)) $((n / 7)) $((n - n / 6)) $((n / 4)) $((n - n / 9)) $((n - n / 5)) $((n / 8)) $((n - n / 10)))
  px=()
  for i in 0 2 4 6; do
    px+=("$(awk -v v="${c[i]}" -v n="$n" 'BEGIN { printf "%.4f", v * 6000 / n }')")
    px+=("$(awk -v v="${c[i + 1]}" -v n="$n" 'BEGIN { printf "%.4f", v * 4000 / n }')")
  done
  corners=$(IFS=,; echo "${px[*]}")
}
