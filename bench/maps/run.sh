#!/usr/bin/env bash
# Material maps, measured: normals recovered from rendered height fields
# against G'MIC and the flat normal, then the speed of the maps (2048 x 2048)
# and of the DDS writer (4096 x 4096 with mips) beside nvcompress on the same
# picture, in the same run.
# Usage: bench/maps/run.sh BUILD_DIR [CORES]   (CORES for taskset, default 0,1)
set -euo pipefail
build=${1:?usage: run.sh BUILD_DIR [CORES]}
cores=${2:-0,1}
threads=$(( $(tr -cd , <<<"$cores" | wc -c) + 1 ))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

echo "## Normals recovered (mean angular error, degrees; 512 x 512 fields)"
taskset -c "$cores" "$build/bench/bench_normal_recovery" --size 512 --work "$work"

echo
echo "## Speed on cores $cores ($threads threads)"
taskset -c "$cores" "$build/bench/bench_maps_speed" "$threads" 2048 4096 "$work/dds_input.png" | tee "$work/ours.txt"
start=$(date +%s.%N)
taskset -c "$cores" nvcompress -bc1 -nocuda "$work/dds_input.png" "$work/nv.dds" >/dev/null 2>&1
end=$(date +%s.%N)
ours=$(sed -n 's/.*with mips: \([0-9.]*\) s/\1/p' "$work/ours.txt")
nv=$(echo "$end - $start" | bc -l)
printf 'nvcompress -bc1 (its default quality, one thread): %.3f s\n' "$nv"
printf 'texcut DDS / nvcompress: %.2f\n' "$(echo "$ours / $nv" | bc -l)"
