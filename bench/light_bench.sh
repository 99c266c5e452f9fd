#!/usr/bin/env bash
# The even-light benchmark: textures from Debian's colobot-common-textures
# (apt-get install colobot-common-textures), lit as albedo x known light.
# Usage: bench/light_bench.sh BUILD_DIR [--threads N]
set -euo pipefail
build=${1:?usage: bench/light_bench.sh BUILD_DIR [--threads N]}
shift
textures=/usr/share/games/colobot/textures
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ppms=()
for t in desert4 green01 dirty01 mars001 mars005; do
  [[ -f $textures/$t.png ]] || { echo "missing $textures/$t.png (colobot-common-textures)" >&2; exit 1; }
  convert "$textures/$t.png" -alpha off -depth 8 "$work/$t.ppm"
  ppms+=("$work/$t.ppm")
done
"$build/bench/bench_light" "$@" "${ppms[@]}"
