#!/usr/bin/env bash
# `texcut --precise` at a scale factor of 2 (GDK_SCALE=2) on the X server in
# DISPLAY (run it through tests/gui/with-xvfb.sh): the picture must fill its
# area at device resolution, with the four corner handles on the centred half
# of the picture where they start, and a drag must move a corner by the
# logical distance the pointer went. A picture drawn at the wrong scale shows
# as a part of it, handles missing or misplaced.
# Usage: precise_hidpi_test.sh TEXCUT ARTIFACT_DIR
set -euo pipefail
# shellcheck source=keyboard.sh
source "$(dirname "$0")/keyboard.sh"
texcut=$1 artifacts=$2
mkdir -p "$artifacts"
work=$(mktemp -d)
pid=
cleanup() {
  [[ -n "$pid" ]] && kill "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export GSETTINGS_BACKEND=memory GDK_SCALE=2

fail() {
  echo "FAIL: $*" >&2
  import -window root "$artifacts/precise-hidpi-failure.png" 2>/dev/null || true
  exit 1
}

# Pure red corner handles, one "x y" line each, in window coordinates.
handles() {
  import -window root -crop "${WIDTH}x${HEIGHT}+$X+$Y" +repage "$work/shot.png"
  convert "$work/shot.png" -fill black +opaque "#FF0000" -fill white -opaque "#FF0000" \
    -define connected-components:verbose=true -define connected-components:area-threshold=40 \
    -connected-components 8 null: |
    awk '$NF ~ /gray\(255\)|white|srgb\(255,255,255\)/ { split($3, c, ","); printf "%d %d\n", c[1] + 0.5, c[2] + 0.5 }' |
    sort -n -k2,2 -k1,1
}

# Sharp stripes, so that a picture shown blurred or stretched is seen too.
convert -size 800x600 pattern:verticalsaw -fill gray40 -colorize 50% "$work/wall.png"
"$texcut" --precise "$work/wall.png" >"$work/texcut.log" 2>&1 &
pid=$!
editor=
for _ in $(seq 600); do
  editor=$(xdotool search --onlyvisible --name '^texcut: wall.png$' 2>/dev/null | head -n 1) || true
  [[ -n "$editor" ]] && break
  sleep 0.2
done
[[ -n "$editor" ]] || fail "no editor window"
# Four handles, the same in two looks in a row with the window where it was:
# drawn and settled, however long a busy machine takes (up to about a minute).
last= tries=0
while :; do
  eval "$(xdotool getwindowgeometry --shell "$editor")"  # X, Y, WIDTH, HEIGHT
  mapfile -t found < <(handles)
  now="$X $Y $WIDTH $HEIGHT ${found[*]}"
  ((${#found[@]} == 4)) && [[ "$now" == "$last" ]] && break
  ((tries++ < 60)) || fail "found ${#found[@]} corner handles at scale 2, not 4"
  last=$now
  sleep 0.3
done
# Sorted by row: P1 P2 on top, P4 P3 below. They start on (200,150) (600,150)
# (600,450) (200,450) of the 800 x 600 picture: a 4:3 rectangle (to a pixel
# of rounding).
read -r ax ay <<<"${found[0]}"
read -r bx by <<<"${found[1]}"
read -r cx cy <<<"${found[2]}"
read -r dx dy <<<"${found[3]}"
awk -v ax="$ax" -v ay="$ay" -v bx="$bx" -v by="$by" -v cx="$cx" -v cy="$cy" -v dx="$dx" -v dy="$dy" \
  'BEGIN {
     w = bx - ax; h = cy - ay
     near = (ay - by) ^ 2 <= 1 && (cy - dy) ^ 2 <= 1 && (ax - cx) ^ 2 <= 1 && (bx - dx) ^ 2 <= 1
     exit !(w > 200 && near && w / h > 1.30 && w / h < 1.37)
   }' || fail "handles at ${found[*]}: not the centred half of the picture"

# The picture fills the area between the handles: the stripes are there, at
# full contrast, not the window's background.
convert "$work/shot.png" -crop "$((bx - ax - 40))x$((cy - ay - 40))+$((ax + 20))+$((ay + 20))" \
  +repage -colorspace gray -format '%[fx:standard_deviation]' info: >"$work/spread.txt"
awk '{ exit !($1 > 0.1) }' "$work/spread.txt" || fail "no picture between the handles ($(cat "$work/spread.txt"))"

# The screen is in device pixels; the pointer moves in them too. A drag of
# P4 by (40, 30) device pixels moves it there, whatever the scale.
focus_window "$editor"
xdotool mousemove $((X + cx)) $((Y + cy))
sleep 0.2
xdotool mousedown 1
sleep 0.15
xdotool mousemove $((X + cx + 20)) $((Y + cy + 15))
sleep 0.1
xdotool mousemove $((X + cx + 40)) $((Y + cy + 30))
sleep 0.3
xdotool mouseup 1
# (The loupe now shows beside it, its crosshair in the handles' red too.)
# Looked for until the frame that shows it comes.
tries=0
until mapfile -t moved < <(handles)
  printf '%s\n' "${moved[@]}" | awk -v x=$((cx + 40)) -v y=$((cy + 30)) \
    '{ if (($1 - x) ^ 2 + ($2 - y) ^ 2 <= 2) found = 1 } END { exit !found }'; do
  ((tries++ < 60)) || fail "P4 did not follow the pointer to $((cx + 40)) $((cy + 30)): ${moved[*]}"
  sleep 0.3
done
import -window root "$artifacts/precise-hidpi.png" 2>/dev/null || true
echo "precise editor at scale 2: picture drawn whole, handles placed and dragged in device pixels"
