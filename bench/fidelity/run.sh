#!/usr/bin/env bash
# Fidelity of perspective extraction: renders known textures on a tilted plane
# into synthetic 4000 x 3000 photos, extracts them back with every method and
# scores each output against the texture filtered straight to the output size.
# Prints a markdown table; docs/fidelity.md explains the method.
#
# Environment: JOBS (parallel jobs, 2), TEXCUT (auto|on|off: the texcut
# columns; auto runs the projective mode only when texcut-cli offers it),
# FID_BUILD (build folder, build-fidelity), SIZES ("256 1024"), TEXCUT_TREE
# (commit: texcut built from the last commit; work: from the work tree),
# TRUTH (lanczos: the texture filtered by Lanczos-3, the default; box: its
# area average), REUSE_OUTPUTS (1: score the last run's outputs again, e.g.
# against the other truth), FILTERS ("lanczos3 mitchell": texcut's other
# filters, each cut besides the default one where texcut-cli offers it).
# Scenes are made once and kept in $FID_BUILD/fid-data; outputs are made anew.
set -euo pipefail
cd "$(dirname "$0")/../.."
start=$(date +%s)
build=${FID_BUILD:-build-fidelity}
data=$build/fid-data
jobs=${JOBS:-2}
sizes=${SIZES:-"256 1024"}
textures="leaves zone text"
# name:tilt:yaw:roll in degrees
poses="t10:10:5:2 t30:30:15:0 t50:50:-20:4 t70:70:10:-3"

need=()
for p in build-essential cmake ninja-build pkg-config libopencv-dev liblensfun-dev imagemagick python3; do
  [[ "$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null)" == "install ok installed" ]] || need+=("$p")
done
if ((${#need[@]})); then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

mkdir -p "$build"
fid=$build/fid
src=(bench/fidelity/*.cpp bench/fidelity/*.h)
if [[ ! -x "$fid" ]] || [[ -n "$(find "${src[@]}" -newer "$fid")" ]]; then
  # shellcheck disable=SC2046
  g++ -O3 -march=native -std=c++17 bench/fidelity/*.cpp -o "$fid" $(pkg-config --cflags --libs opencv4 lensfun)
fi

# texcut is built from the last commit (TEXCUT_TREE=work: from the work tree
# as it is), so edits in progress in the same tree do not break the run.
texcut=off
cli=$build/texcut/build/texcut-cli
if [[ "${TEXCUT:-auto}" != off ]]; then
  tree=$build/texcut/src
  if [[ "${TEXCUT_TREE:-commit}" == work ]]; then
    tree=$PWD
  elif [[ "$(cat "$build/texcut/commit" 2>/dev/null)" != "$(git rev-parse HEAD)" ]]; then
    rm -rf "$tree" && mkdir -p "$tree"
    git archive HEAD | tar -x -C "$tree"
    git rev-parse HEAD >"$build/texcut/commit"
  fi
  if cmake -S "$tree" -B "$build/texcut/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTEXCUT_BUILD_TESTS=OFF \
       >"$build/texcut/build.log" 2>&1 &&
     cmake --build "$build/texcut/build" --target texcut-cli >>"$build/texcut/build.log" 2>&1; then
    texcut=classic
    if "$cli" --help 2>&1 | grep -q -- --mapping || [[ "${TEXCUT:-auto}" == on ]]; then
      texcut=projective
    fi
  else
    echo "texcut-cli did not build (see $build/texcut/build.log): texcut columns left out" >&2
  fi
fi

# Textures and truths, made once.
mkdir -p "$data/textures" "$data/truth" "$data/scenes"
[[ -f $data/textures/leaves.png ]] || "$fid" deadleaves 4096 "$data/textures/leaves.png"
[[ -f $data/textures/zone.png ]] || "$fid" zoneplate 4096 "$data/textures/zone.png"
[[ -f $data/textures/text.png ]] || bench/fidelity/text-texture.sh 4096 "$data/textures/text.png"

case ${TRUTH:-lanczos} in
  lanczos) truth_command=truth truth_suffix= ;;
  box) truth_command=boxtruth truth_suffix=-box ;;
  *) echo "TRUTH is lanczos or box" >&2; exit 2 ;;
esac
export fid data texcut cli truth_command truth_suffix
export OMP_NUM_THREADS=1 # the jobs themselves fill the cores

truth_job() { # TEXTURE N
  local out=$data/truth/$1-$2$truth_suffix.png
  [[ -f $out ]] && return 0
  "$fid" "$truth_command" "$data/textures/$1.png" "$2" "$out.tmp.png"
  mv -f "$out.tmp.png" "$out"
}
scene_job() { # TEXTURE NAME:TILT:YAW:ROLL
  local tex=$1 name tilt yaw roll
  IFS=: read -r name tilt yaw roll <<<"$2"
  local dir=$data/scenes/$tex-$name
  [[ -f $dir/corners.txt ]] && return 0
  mkdir -p "$dir.tmp"
  "$fid" render "$data/textures/$tex.png" "$tilt" "$yaw" "$roll" "$dir.tmp"
  rm -rf "$dir" && mv "$dir.tmp" "$dir"
}
extract_job() { # SCENE FORMAT N METHOD
  local scene=$1 fmt=$2 n=$3 method=$4
  local dir=$data/scenes/$scene photo=$data/scenes/$scene/photo.$fmt out=$data/out/$scene/$fmt-$n-
  local c
  read -r -a c <<<"$(tr '\n' ' ' <"$dir/corners.txt")"
  case $method in
    fid)  # reference inverse (plus its half-pixel-shifted twin on lossless photos) and OpenCV
      if [[ $fmt == png ]]; then "$fid" extract "$photo" "$dir/corners.txt" "$n" "$out" 0.5
      else "$fid" extract "$photo" "$dir/corners.txt" "$n" "$out"; fi ;;
    im-ewa)
      convert "$photo" -virtual-pixel black -define "distort:viewport=${n}x${n}+0+0" \
        -distort Perspective "${c[0]},${c[1]} 0,0 ${c[2]},${c[3]} $n,0 ${c[4]},${c[5]} $n,$n ${c[6]},${c[7]} 0,$n" \
        +repage -depth 8 "${out}im-ewa.png" ;;
    classic)
      # Corners are whole pixels of the N x N square the picture is stretched over.
      local sq
      sq=$(awk -v n="$n" '{ printf "%s%d,%d", (NR > 1 ? "," : ""), int($1 * n / 4000 + 0.5), int($2 * n / 3000 + 0.5) }' \
        "$dir/corners.txt")
      "$cli" extract "$photo" "${out}texcut-classic.bmp" --size "$n" --corners "$sq" >/dev/null ;;
    projective)
      local cs
      cs=$(IFS=,; echo "${c[*]}")
      "$cli" extract "$photo" "${out}texcut-projective.png" --mapping projective --corners "$cs" \
        --size "${n}x${n}" >/dev/null ;;
    filter:*)
      local cs name=${method#filter:}
      cs=$(IFS=,; echo "${c[*]}")
      "$cli" extract "$photo" "${out}texcut-$name.png" --mapping projective --corners "$cs" \
        --size "${n}x${n}" --filter "$name" >/dev/null ;;
  esac
}
metrics_job() { # TEXTURE SCENE FORMAT N
  local outs=("$data/out/$2/$3-$4-"*)
  "$fid" metrics "$data/truth/$1-$4$truth_suffix.png" "${outs[@]}" | sed "s|^$data/out/$2/$3-$4-||" |
    awk -v s="$2" -v f="$3" -v n="$4" '{ m = $1; sub(/\.(png|bmp)$/, "", m); print s, f, n, m, $2, $3, $4, $5, $6, $7 }'
}
export -f truth_job scene_job extract_job metrics_job

run() { # runs "function args..." lines from stdin, $jobs at a time
  # A failed job leaves its cell empty instead of stopping the run.
  xargs -P "$jobs" -L 1 bash -c '"$@" || echo "failed: $*" >&2' _
}

echo "textures and scenes..." >&2
for t in $textures; do for n in $sizes; do echo truth_job "$t" "$n"; done; done | run
for t in $textures; do for p in $poses; do echo scene_job "$t" "$p"; done; done | run

scenes=()
for t in $textures; do for p in $poses; do scenes+=("$t-${p%%:*}"); done; done
if [[ ${REUSE_OUTPUTS:-0} == 1 && -d $data/out ]]; then
  echo "scoring the outputs of the last run again" >&2
else
rm -rf "$data/out"
for s in "${scenes[@]}"; do mkdir -p "$data/out/$s"; done
methods="fid im-ewa"
[[ $texcut != off ]] && methods+=" classic"
[[ $texcut == projective ]] && methods+=" projective"
if [[ $texcut == projective ]]; then
  offered=$("$cli" --help 2>&1 | sed -n 's/.*\[--filter \([a-z0-9|]*\)\].*/\1/p' | head -1)
  for f in ${FILTERS:-lanczos3 mitchell}; do
    if [[ "|$offered|" == *"|$f|"* ]]; then methods+=" filter:$f"; fi
  done
fi
echo "extracting ($methods)..." >&2
for s in "${scenes[@]}"; do for f in png jpg; do for n in $sizes; do for m in $methods; do
  echo extract_job "$s" "$f" "$n" "$m"
done; done; done; done | run
fi

echo "scoring..." >&2
results=$data/results$truth_suffix.txt
for s in "${scenes[@]}"; do for f in png jpg; do for n in $sizes; do
  echo metrics_job "${s%%-*}" "$s" "$f" "$n"
done; done; done | run | sort >"$results"

python3 bench/fidelity/table.py "$results" "$data/scenes"
if [[ -f $data/results.txt && -f $data/results-box.txt ]]; then
  echo
  python3 bench/fidelity/filters.py "$data/results.txt" "$data/results-box.txt"
fi
echo
echo "Run time: $(($(date +%s) - start)) s with $jobs jobs; texcut columns: $texcut; raw scores in $results"
