#!/usr/bin/env bash
# Times 200 perspective cuts over twenty 12-megapixel JPEGs (4000 x 3000,
# quality 90; ten cuts of each, outputs 256 to 1024 a side, PNG) three ways
# in the same session, alternating, ROUNDS (2) times:
#   texcut-cli batch --jobs 1, texcut-cli batch --jobs 2, and the same cuts
#   as 200 separate `texcut-cli extract` processes, two at a time (xargs -P2).
# Prints each run's wall time and processor time, the throughput ratios and
# the peak memory of each way (/usr/bin/time). On a busy shared machine the
# wall times say little (the scheduler shares the processors between users'
# sessions, not threads): compare the processor seconds each way spends,
# and its share of the two cores (CPU %) while it ran. BUILD (build) is the build folder; the pictures
# are kept in $BUILD/batch-bench between runs.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build}
rounds=${ROUNDS:-2}
cli=$PWD/$build/texcut-cli
[[ -x $cli ]] || { echo "build texcut-cli first ($cli)" >&2; exit 1; }
data=$PWD/$build/batch-bench
mkdir -p "$data"
cd "$data"
if [[ ! -f p19.jpg ]]; then
  # Smooth shapes with fine noise compress and decode like a real photo;
  # each picture is the first one turned, shifted and tinted.
  convert -size 4000x3000 plasma:fractal -seed 12 -blur 0x1 -attenuate 0.25 +noise Gaussian \
    -quality 90 base.jpg
  for i in $(seq 0 19); do
    convert base.jpg -roll +$((i * 173))+$((i * 91)) -modulate 100,100,$((60 + i * 7)) \
      -quality 90 "p$i.jpg"
  done
  rm -f base.jpg
fi

# Ten slanted quads per picture, three output sizes.
rm -f jobs.jsonl commands.txt
for i in $(seq 0 199); do
  p=p$((i / 10)).jpg
  k=$((i % 10))
  c="$((400 + k * 37)),$((300 + k * 23)),$((3500 - k * 41)),$((500 + k * 11)),$((3700 - k * 29)),$((2700 - k * 17)),$((300 + k * 13)),$((2600 - k * 31))"
  case $((i % 3)) in 0) n=256 ;; 1) n=512 ;; *) n=1024 ;; esac
  IFS=, read -r x1 y1 x2 y2 x3 y3 x4 y4 <<<"$c"
  printf '{"version": 2, "mapping": "projective", "picture": {"path": "%s"}, "corners": [[%s,%s],[%s,%s],[%s,%s],[%s,%s]], "size": "%s", "output": {"path": "out/t%s.png"}}\n' \
    "$p" "$x1" "$y1" "$x2" "$y2" "$x3" "$y3" "$x4" "$y4" "$n" "$i" >>jobs.jsonl
  echo "$p out/t$i.png --mapping projective --corners $c --size $n" >>commands.txt
done

declare -A total
run() {  # NAME COMMAND...: wall seconds and peak KiB, added to the totals
  rm -rf out && mkdir out
  /usr/bin/time -o time.txt -f '%e %M %U %S %P' "$@" >/dev/null 2>&1
  local t cpu share
  read -r t kib user system share < <(tail -1 time.txt)
  cpu=$(awk -v u="$user" -v s="$system" 'BEGIN { print u + s }')
  [[ $(ls out | wc -l) -eq 200 ]] || { echo "$name: $(ls out | wc -l) outputs, not 200" >&2; exit 1; }
  echo "$name: ${t} s wall, ${cpu} s processor (${share} of one core), peak ${kib} KiB (round $r)"
  total[$name]=$(awk -v a="${total[$name]:-0}" -v b="$t" 'BEGIN { print a + b }')
  cpus[$name]=$(awk -v a="${cpus[$name]:-0}" -v b="$cpu" 'BEGIN { print a + b }')
  peak[$name]=$kib
}
declare -A peak cpus
for r in $(seq 1 "$rounds"); do
  name="batch --jobs 1"; run "$cli" batch jobs.jsonl --jobs 1 --quiet
  name="batch --jobs 2"; run "$cli" batch jobs.jsonl --jobs 2 --quiet
  name="200 processes, 2 at a time"; run sh -c "xargs -P2 -L1 '$cli' extract < commands.txt"
done
j1=${total["batch --jobs 1"]}
j2=${total["batch --jobs 2"]}
px=${total["200 processes, 2 at a time"]}
c1=${cpus["batch --jobs 1"]}
c2=${cpus["batch --jobs 2"]}
cx=${cpus["200 processes, 2 at a time"]}
awk -v j1="$j1" -v j2="$j2" -v px="$px" -v c1="$c1" -v c2="$c2" -v cx="$cx" -v r="$rounds" 'BEGIN {
  printf "mean wall time: --jobs 1 %.1f s, --jobs 2 %.1f s, separate processes %.1f s\n", j1 / r, j2 / r, px / r
  printf "wall throughput --jobs 2 / --jobs 1: %.2f x; --jobs 2 / separate processes: %.2f x\n", j1 / j2, px / j2
  printf "mean processor time: --jobs 1 %.1f s, --jobs 2 %.1f s, separate processes %.1f s\n", c1 / r, c2 / r, cx / r
  printf "processor time of separate processes / --jobs 2: %.2f x\n", cx / c2
}'
echo "peak memory: batch --jobs 1 ${peak["batch --jobs 1"]} KiB, --jobs 2 ${peak["batch --jobs 2"]} KiB, one extract process ${peak["200 processes, 2 at a time"]} KiB (the xargs shell's largest child)"
