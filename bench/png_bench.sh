#!/usr/bin/env bash
# Times the whole perspective cut of a 24-megapixel JPEG to 4096 x 4096
# (texcut-cli extract --mapping projective, the quad of
# bench/projective_bench.sh) written as PNG against the same cut written as
# BMP, in one hyperfine session per set of cores, and prints PNG / BMP from
# the medians with both files' sizes.
# CORES: the core sets to run on, as taskset takes them, "all" for every
# core (default "0,1 all"); RUNS (10) the runs per command; BASELINE, another
# texcut-cli (an older build), to time its PNG cut in the same session too.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh test
for p in hyperfine python3; do
  command -v "$p" >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$p"
done
build=${TEXCUT_BENCH_DIR:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTEXCUT_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target texcut-cli >/dev/null
photo="$build/photo-6000x4000.jpg"
if [[ ! -f "$photo" ]]; then
  convert -size 6000x4000 plasma:fractal -seed 7 -blur 0x1 -attenuate 0.25 +noise Gaussian \
    -quality 90 "$photo"
fi
runs=${RUNS:-10}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
n=4096
c=($((n / 5)) $((n / 7)) $((n - n / 6)) $((n / 4)) $((n - n / 9)) $((n - n / 5)) $((n / 8)) $((n - n / 10)))
px=()
for i in 0 2 4 6; do
  px+=("$(awk -v v="${c[i]}" -v n="$n" 'BEGIN { printf "%.4f", v * 6000 / n }')")
  px+=("$(awk -v v="${c[i + 1]}" -v n="$n" 'BEGIN { printf "%.4f", v * 4000 / n }')")
done
cut="extract $photo OUT --mapping projective --corners $(IFS=,; echo "${px[*]}") --size $n"
for cores in ${CORES:-0,1 all}; do
  pin=()
  [[ $cores != all ]] && pin=(taskset -c "$cores")
  commands=(-n bmp "${pin[*]} $build/texcut-cli ${cut/OUT/$out/t.bmp}"
            -n png "${pin[*]} $build/texcut-cli ${cut/OUT/$out/t.png}")
  [[ -n ${BASELINE:-} ]] && commands+=(-n baseline-png "${pin[*]} $BASELINE ${cut/OUT/$out/b.png}")
  # Each run saves a new file, as a user saving a texture does.
  hyperfine --warmup 1 --runs "$runs" --export-json "$out/r.json" \
    --prepare "rm -f $out/t.bmp $out/t.png $out/b.png" "${commands[@]}" >/dev/null
  # The files of one more run, to be checked and measured.
  "$build/texcut-cli" ${cut/OUT/$out/t.bmp}
  "$build/texcut-cli" ${cut/OUT/$out/t.png}
  pngcheck -q "$out/t.png"
  sizes="bmp $(stat -c %s "$out/t.bmp"), png $(stat -c %s "$out/t.png")"
  if [[ -n ${BASELINE:-} ]]; then
    "$BASELINE" ${cut/OUT/$out/b.png}
    sizes+=", baseline png $(stat -c %s "$out/b.png")"
  fi
  python3 - "$out/r.json" "$cores" "$sizes" <<'EOF'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
bmp = results["bmp"]["median"]
line = [f"cores {sys.argv[2]}: bmp {bmp * 1000:.0f} ms"]
for name, r in results.items():
    if name != "bmp":
        line.append(f"{name} {r['median'] * 1000:.0f} ms ({r['median'] / bmp:.3f} x bmp)")
print(", ".join(line) + f" (medians); sizes {sys.argv[3]} bytes")
EOF
done
