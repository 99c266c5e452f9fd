#!/usr/bin/env bash
# Fidelity through real lenses: the scenes of run.sh photographed through
# lensfun profiles of kit zooms at their widest (fid's own forward model,
# checked against lensfun's to 0.01 px by `fid lenscheck`), tagged with the
# profile's EXIF strings (exiftool), with the profile's colour fringes (TCA), and cut back by texcut with the lens
# from the profile (--lens auto), fitted to noisy clicks (5 an edge, 0.5 px,
# --lens fit) and left out (--lens none), beside the same scene through a
# pinhole camera (cut as it is, and fitted). The fit is made from the clicks
# of each seed: the first seed's row, then the seeds' worst and median by
# largest shift. Prints a markdown table; docs/fidelity.md explains it.
#
# Environment: FID_BUILD (build-fidelity), SIZES ("256 1024"), TEXTURES
# ("leaves"), POSES (name:tilt:yaw:roll, "t30:30:15:0"), CLI (texcut-cli,
# build/texcut-cli), JOBS (2), SEEDS of the click noise ("4242 1 2 3 4 5 6 7").
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${FID_BUILD:-build-fidelity}
data=$build/fid-lens
sizes=${SIZES:-"256 1024"}
textures=${TEXTURES:-leaves}
poses=${POSES:-"t30:30:15:0"}
cli=${CLI:-build/texcut-cli}
jobs=${JOBS:-2}
read -r -a seeds <<<"${SEEDS:-4242 1 2 3 4 5 6 7}"
# name|Make|Model|LensModel|FocalLength|model of the profile at that length
lenses=(
  "canon1855|Canon|Canon EOS 600D|Canon EF-S 18-55mm f/3.5-5.6 IS II|18|ptlens:0.02504,-0.06883,0.01502/tca:1.000297,0,-0.000092,0.9999149,0,0.0000982"
  "sony1650|SONY|NEX-6|E PZ 16-50mm F3.5-5.6 OSS|16|ptlens:0.0219,-0.10642,0.06233/tca:1.000006,0,0.0002723,1.0003686,0,-0.0002083"
)

for tool in exiftool pkg-config g++; do
  command -v "$tool" >/dev/null || { echo "needs $tool (scripts/install-deps.sh)" >&2; exit 1; }
done
mkdir -p "$data"
fid=$build/fid-lens-tool
src=(bench/fidelity/*.cpp bench/fidelity/*.h)
if [[ ! -x "$fid" ]] || [[ -n "$(find "${src[@]}" -newer "$fid")" ]]; then
  # shellcheck disable=SC2046
  g++ -O3 -march=native -std=c++17 bench/fidelity/*.cpp -o "$fid" $(pkg-config --cflags --libs opencv4 lensfun)
fi
for l in "${lenses[@]}"; do
  IFS='|' read -r _ _ _ _ _ model <<<"$l"
  "$fid" lenscheck "$model" 4000 3000 >&2
done

mkdir -p "$data/textures" "$data/truth"
for t in $textures; do
  [[ -f $data/textures/$t.png ]] || case $t in
    leaves) "$fid" deadleaves 4096 "$data/textures/leaves.png" ;;
    zone) "$fid" zoneplate 4096 "$data/textures/zone.png" ;;
    text) bench/fidelity/text-texture.sh 4096 "$data/textures/text.png" ;;
  esac
  for n in $sizes; do
    [[ -f $data/truth/$t-$n.png ]] || "$fid" truth "$data/textures/$t.png" "$n" "$data/truth/$t-$n.png"
  done
done

export fid data
scene_job() { # TEXTURE POSE LENS-LINE (or "pinhole")
  local name tilt yaw roll
  IFS=: read -r name tilt yaw roll <<<"$2"
  local lname=pinhole make model lens focal lmodel=none
  [[ $3 != pinhole ]] && IFS='|' read -r lname make model lens focal lmodel <<<"$3"
  local dir=$data/scenes/$1-$name-$lname
  [[ -f $dir/corners.txt ]] && return 0
  mkdir -p "$dir.tmp"
  "$fid" render "$data/textures/$1.png" "$tilt" "$yaw" "$roll" "$dir.tmp" "$lmodel" >/dev/null
  if [[ $lname != pinhole ]]; then
    exiftool -q -overwrite_original "-Make=$make" "-Model=$model" "-LensModel=$lens" "-FocalLength=$focal" \
      "$dir.tmp/photo.jpg"
  fi
  rm -rf "$dir" && mv "$dir.tmp" "$dir"
}
export -f scene_job
{
  for t in $textures; do for p in $poses; do
    echo "$t $p pinhole"
    for l in "${lenses[@]}"; do printf '%s %s %q\n' "$t" "$p" "$l"; done
  done; done
} | xargs -P "$jobs" -L 1 bash -c 'scene_job "$@"' _

echo "| scene | lens | cut | N | PSNR dB | vs pinhole dB | mean shift px | max shift px | blocks |"
echo "|---|---|---|---|---|---|---|---|---|"
row() { # TEXTURE-POSE LENS CUT N OUT.png: one row of the table
  local psnr dmean dmax found blocks delta
  read -r _ psnr _ dmean dmax found blocks < <("$fid" metrics "$data/truth/${1%%-*}-$4.png" "$5")
  [[ $2 == pinhole && $3 == none ]] && pinhole_psnr[$4]=$psnr
  delta=$(awk -v a="$psnr" -v b="${pinhole_psnr[$4]}" 'BEGIN { printf "%+.2f", a - b }')
  echo "| $1 | $2 | $3 | $4 | $psnr | $delta | $dmean | $dmax | $found/$blocks |"
}
for t in $textures; do for p in $poses; do
  IFS=: read -r pname tilt yaw roll <<<"$p"
  declare -A pinhole_psnr=()
  for l in pinhole "${lenses[@]}"; do
    lname=pinhole lmodel=none
    [[ $l != pinhole ]] && IFS='|' read -r lname _ _ _ _ lmodel <<<"$l"
    dir=$data/scenes/$t-$pname-$lname
    cs=$(tr '\n' ' ' <"$dir/corners.txt" | awk '{ for (i = 1; i <= 8; ++i) printf "%s%s", (i > 1 ? "," : ""), $i }')
    for seed in "${seeds[@]}"; do
      [[ -f $dir/lines-$seed.txt ]] || "$fid" clicks "$tilt" "$yaw" "$roll" "$lmodel" "$seed" "$dir/lines-$seed.txt"
    done
    cuts=(none fit)
    [[ $lname != pinhole ]] && cuts=(none auto fit)
    for n in $sizes; do
      for cut in "${cuts[@]}"; do
        out=$dir/out-$n-$cut.png
        args=(extract "$dir/photo.jpg" "$out" --mapping projective --corners "$cs" --size "${n}x${n}")
        case $cut in
          none) "$cli" "${args[@]}" >/dev/null 2>&1
                # --lens none is the cut without the option, byte for byte.
                "$cli" "${args[@]/$out/$out.plain.png}" --lens none >/dev/null 2>&1
                cmp -s "$out" "$out.plain.png" || echo "--lens none differs from no --lens on $dir" >&2 ;;
          auto) "$cli" "${args[@]}" --lens auto >/dev/null 2>"$dir/auto-$n.log" ;;
          fit)
            # One cut a seed; the first seed's row, then the worst and the
            # median seed by largest shift.
            by_shift=()
            for seed in "${seeds[@]}"; do
              o=$dir/out-$n-fit-$seed.png
              "$cli" "${args[@]/$out/$o}" --lens fit --lines "$(cat "$dir/lines-$seed.txt")" >/dev/null \
                2>"$dir/fit-$n-$seed.log"
              by_shift+=("$("$fid" metrics "$data/truth/$t-$n.png" "$o" | awk '{ print $5 }') $seed")
            done
            row "$t-$pname" "$lname" "fit" "$n" "$dir/out-$n-fit-${seeds[0]}.png"
            if ((${#seeds[@]} > 1)); then
              mapfile -t sorted < <(printf '%s\n' "${by_shift[@]}" | sort -g)
              worst=${sorted[-1]#* } median=${sorted[$(((${#sorted[@]} - 1) / 2))]#* }
              row "$t-$pname" "$lname" "fit, worst of ${#seeds[@]} (seed $worst)" "$n" "$dir/out-$n-fit-$worst.png"
              row "$t-$pname" "$lname" "fit, median of ${#seeds[@]} (seed $median)" "$n" "$dir/out-$n-fit-$median.png"
            fi
            continue ;;
        esac
        row "$t-$pname" "$lname" "$cut" "$n" "$out"
      done
    done
  done
done; done
