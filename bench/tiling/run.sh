#!/usr/bin/env bash
# Seamless tiling, texcut against its peers in the same run, on textures from
# Debian packages (openarena-081-textures) and the shared test images,
# cropped so that they do not tile as they are.
#
#   bench/tiling/run.sh [OUT_DIR]      (default build-bench/tiling)
#   TILE_CORES=10,11 bench/tiling/run.sh   pins every program to those cores
#
# Prints a Markdown table of the metrics (bench/tiling/tile_metrics.cpp says
# what each one is) and the wall times, then the 2048 x 2048 timings.
set -euo pipefail
cd "$(dirname "$0")/../.."
cores=${TILE_CORES:-$(taskset -pc $$ | sed 's/.*: //')}
pin=(taskset -c "$cores")
ncores=$("${pin[@]}" nproc)

source bench/need_packages.sh
need_packages gegl gmic imagemagick unzip bc openarena-081-textures libfftw3-dev

build=${TEXCUT_BENCH_DIR:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTEXCUT_BUILD_TESTS=OFF >/dev/null
"${pin[@]}" cmake --build "$build" -j"$ncores" --target bench_tile_run bench_tile_metrics >/dev/null
run="$build/bench/bench_tile_run"
metrics="$build/bench/bench_tile_metrics"
out=${1:-$build/tiling}
mkdir -p "$out/src"

# name  class  source (pk3 member or a file)
cases=(
  "rock        stochastic textures/cosmo_block/rock05.tga"
  "grass       stochastic textures/czest3ctf/grass_lush.tga"
  "dirt        stochastic textures/organics/dirt.tga"
  "concrete    stochastic textures/base_floor/concretefloor1.tga"
  "plaster     stochastic textures/acc_dm5/wall_dirty.jpg"
  "photo       stochastic /work/shared/testimages/jpeg/testorig.ppm"
  "brick       structured textures/cosmo_wall/brickwall1.tga"
  "brickfloor  structured textures/e7/e7sbrickfloorbig.jpg"
  "planks      structured textures/acc_dm5/wood01.jpg"
  "stonetiles  structured textures/acc_dm5/stntiles_moss2.jpg"
  "mosstiles   structured textures/acc_dm5/tiles_moss.jpg"
)
pk3=/usr/share/games/openarena/baseoa/pak4-textures.pk3

seconds() {
  local t0 t1
  t0=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || echo "failed: $*" >&2
  t1=$(date +%s.%N)
  printf '%.2f' "$(echo "$t1 - $t0" | bc)"
}

echo "cores: $cores ($ncores), load: $(cut -d' ' -f1-3 /proc/loadavg), avx512f: $(grep -c avx512f /proc/cpuinfo)"
echo
echo "| texture | class | size | tool | seam x | seam y | detail | band (input) | dup (input) | rep (input) | cont | ssim away | s | note |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
for entry in "${cases[@]}"; do
  read -r name class source <<<"$entry"
  src="$out/src/$name.png"
  if [[ ! -f "$src" ]]; then
    if [[ "$source" == /* ]]; then
      cp "$source" "$out/src/$name.orig"
      file="$out/src/$name.orig"
    else
      unzip -o -q -j "$pk3" "$source" -d "$out/src"
      file="$out/src/$(basename "$source")"
    fi
    # The game's textures tile as they are: an off-centre crop of 87 x 89 %
    # makes edges that do not meet.
    convert "$file" -crop 87%x89%+13+21 +repage -strip "PNG24:$src"
  fi
  ppm="$out/$name.in.ppm"
  convert "$src" "$ppm"
  size=$(identify -format '%wx%h' "$src")
  w=${size%x*}
  frame=$((w / 16))
  note=$("${pin[@]}" "$run" "$ppm" "$out/$name.texcut.ppm" --threads "$ncores" | sed -n 's/.*note="\(.*\)"/\1/p')
  t_texcut=$(seconds "${pin[@]}" "$run" "$ppm" "$out/$name.texcut.ppm" --threads "$ncores")
  t_gegl=$(seconds "${pin[@]}" gegl "$src" -o "$out/$name.gegl.png" -- gegl:tile-seamless)
  t_poisson=$(seconds "${pin[@]}" gmic "$src" periodize_poisson o "$out/$name.poisson.png")
  t_frame=$(seconds "${pin[@]}" gmic "$src" frame_seamless "$frame,7,5,0" o "$out/$name.frame.png")
  for tool in texcut gegl poisson frame; do
    result="$out/$name.$tool.ppm"
    [[ "$tool" == texcut ]] || convert "$out/$name.$tool.png" -depth 8 "$result"
    m=$("$metrics" "$ppm" "$result")
    get() { sed -n "s/.*\b$1=\([^ ]*\).*/\1/p" <<<"$m"; }
    t_var="t_$tool"
    shown_note=""
    [[ "$tool" == texcut ]] && shown_note="$note"
    echo "| $name | $class | $size | $tool | $(get seam_x) | $(get seam_y) | $(get detail) | $(get band) ($(get in_band)) | $(get dup) ($(get in_dup)) | $(get rep) ($(get in_rep)) | $(get cont) | $(get ssim) | ${!t_var} | $shown_note |"
  done
done

echo
echo "2048 x 2048 (best of 5 for texcut after a warm-up; one run each for the peers):"
big="$out/src/big-stochastic.png"
[[ -f "$big" ]] || convert -size 2048x2048 plasma:fractal -seed 7 -blur 0x1 -attenuate 0.25 +noise Gaussian "PNG24:$big"
bigbrick="$out/src/big-brick.png"
[[ -f "$bigbrick" ]] || convert "$out/src/brick.png" -resize 230% \( +clone \) \( +clone \) \( +clone \) -append \
  -crop 2048x2048+0+0 +repage "PNG24:$bigbrick"
for b in "$big" "$bigbrick"; do
  convert "$b" "$out/big.ppm"
  echo "$(basename "$b"): texcut $("${pin[@]}" "$run" "$out/big.ppm" "$out/big.texcut.ppm" --threads "$ncores" --repeat 5)"
  echo "  gegl tile-seamless $(seconds "${pin[@]}" gegl "$b" -o "$out/big.gegl.png" -- gegl:tile-seamless) s," \
       "gmic periodize_poisson $(seconds "${pin[@]}" gmic "$b" periodize_poisson o "$out/big.poisson.png") s"
done
