#!/usr/bin/env bash
# Drives `texcut --precise` in a real window on the X server in DISPLAY (run it
# through tests/gui/with-xvfb.sh): drags the four corners onto a painting seen
# at an angle, zooms in with the wheel and drags one again, nudges another by
# keys to a sub-pixel position, saves a PNG through the save dialog and
# compares it byte for byte with `texcut-cli extract --mapping projective` of
# the corners the editor reports. Then it moves a corner again and checks that
# Escape asks before leaving, and opens the corner file again to save the
# maps beside the texture by their keys. Screenshots go to ARTIFACT_DIR.
# Usage: precise_window_test.sh TEXCUT TEXCUT_CLI ARTIFACT_DIR
set -euo pipefail
# shellcheck source=keyboard.sh
source "$(dirname "$0")/keyboard.sh"
texcut=$1 cli=$2 artifacts=$3
mkdir -p "$artifacts"
work=$(mktemp -d)
pid=
cleanup() {
  [[ -n "$pid" ]] && kill "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export GSETTINGS_BACKEND=memory

fail() {
  echo "FAIL: $*" >&2
  import -window root "$artifacts/precise-failure.png" 2>/dev/null || true
  [[ -f "$work/texcut.log" ]] && cat "$work/texcut.log" >&2
  exit 1
}

window() {
  local id tries=0
  while ((tries < 600)); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1) || true
    [[ -n "$id" ]] && { echo "$id"; return; }
    sleep 0.2
    tries=$((tries + 1))
  done
  fail "no window '$1'"
}

drag() {
  xdotool mousemove "$1" "$2"
  sleep 0.2
  xdotool mousedown 1
  sleep 0.15
  xdotool mousemove $((($1 + $3) / 2)) $((($2 + $4) / 2))
  sleep 0.1
  xdotool mousemove "$3" "$4"
  sleep 0.2
  xdotool mouseup 1
  sleep 0.3
}

# The centres of the pure red corner handles in the editor window, one
# "x y" line each, sorted into P1 (top left), P2, P3, P4 order by the caller.
handles() {
  import -window root -crop "${WIDTH}x${HEIGHT}+$X+$Y" +repage "$work/shot.png"
  convert "$work/shot.png" -fill black +opaque "#FF0000" -fill white -opaque "#FF0000" \
    -define connected-components:verbose=true -define connected-components:area-threshold=20 \
    -connected-components 8 null: |
    awk '$NF ~ /gray\(255\)|white|srgb\(255,255,255\)/ { split($3, c, ","); print c[1], c[2] }'
}

# Waits until editor $1 shows four corner handles, the same in two looks in a
# row with the window where it was (drawn and settled: a busy machine may take
# a while to load the picture and lay out the window); sets X, Y, WIDTH,
# HEIGHT and found. False after about a minute.
settled_handles() {
  local tries=0 last= now
  while ((tries++ < 60)); do
    eval "$(xdotool getwindowgeometry --shell "$1")"
    mapfile -t found < <(handles)
    now="$X $Y $WIDTH $HEIGHT ${found[*]}"
    ((${#found[@]} == 4)) && [[ "$now" == "$last" ]] && return 0
    last=$now
    sleep 0.3
  done
  return 1
}

# The question texcut (process $1) asks over its editor $2: a dialog window of
# the process. Waits up to 2 min; fails if the process ends instead.
question() {
  local id tries=0
  while ((tries++ < 600)); do
    kill -0 "$1" 2>/dev/null || fail "left with a moved corner without asking"
    for id in $(xdotool search --onlyvisible --pid "$1" 2>/dev/null); do
      [[ "$id" != "$2" ]] && xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q DIALOG &&
        { echo "$id"; return; }
    done
    sleep 0.2
  done
  fail "no question over the editor"
}

# The same photo as the classic test: a 400 x 400 painting seen at an angle on
# a grey wall, its corners at (150,100), (600,60), (650,520), (120,450).
convert -size 400x400 plasma:fractal -seed 3 -background none -extent 800x600 \
  -virtual-pixel transparent \
  -distort Perspective '0,0 150,100  400,0 600,60  400,400 650,520  0,400 120,450' \
  \( -size 800x600 gradient:gray35-gray75 \) +swap -compose over -composite \
  "$work/wall.png"

"$texcut" --help | grep -q -- '--precise \[PICTURE\]' || fail "texcut --help does not list --precise"

# A picture that cannot be read: said in a message, exit status 1.
printf 'not a picture' >"$work/broken.png"
"$texcut" --precise "$work/broken.png" >"$work/texcut.log" 2>&1 &
pid=$!
message=$(window "texcut")
focus_window "$message"
sleep 0.3
xdotool key Return
status=0
wait "$pid" || status=$?
pid=
((status == 1)) || fail "an unreadable picture ended with $status, not 1"
grep -q "can't load image" "$work/texcut.log" || fail "no message for an unreadable picture"

"$texcut" --precise "$work/wall.png" >"$work/texcut.log" 2>&1 &
pid=$!
editor=$(window "texcut: wall.png")
# The handles start on the centred half of the picture, (200,150) to
# (600,450): they give the view's zoom and origin.
settled_handles "$editor" || fail "found ${#found[@]} corner handles, not 4"
focus_window "$editor"
read -r x1 y1 x3 y3 < <(printf '%s\n' "${found[@]}" | sort -n -k1,1 -k2,2 |
  awk 'NR == 1 || $1 + $2 < bx + by { if (NR == 1 || $1 + $2 < bx + by) { bx = $1; by = $2 } }
       NR == 1 || $1 + $2 > ex + ey { ex = $1; ey = $2 } END { print bx, by, ex, ey }')
zoom=$(awk -v a="$x1" -v b="$x3" 'BEGIN { print (b - a) / 400 }')
ox=$(awk -v a="$x1" -v z="$zoom" 'BEGIN { print a - 200 * z }')
oy=$(awk -v a="$y1" -v z="$zoom" 'BEGIN { print a - 150 * z }')
screen() {  # picture x y -> absolute screen x y, rounded
  awk -v x="$1" -v y="$2" -v z="$zoom" -v ox="$ox" -v oy="$oy" -v X="$X" -v Y="$Y" \
    'BEGIN { printf "%d %d\n", X + ox + x * z + 0.5, Y + oy + y * z + 0.5 }'
}
starts=(200 150 600 150 600 450 200 450)
targets=(150 100 600 60 650 520 120 450)
for c in 0 1 2 3; do
  read -r sx sy < <(screen "${starts[2 * c]}" "${starts[2 * c + 1]}")
  read -r tx ty < <(screen "${targets[2 * c]}" "${targets[2 * c + 1]}")
  drag "$sx" "$sy" "$tx" "$ty"
done

# P1 again, zoomed in about it with the wheel (the point under the pointer
# stays put), moved by a few screen pixels: a fraction of a picture pixel.
read -r px py < <(screen 150 100)
xdotool mousemove "$px" "$py"
sleep 0.2
for _ in 1 2 3 4 5 6; do xdotool click 4; sleep 0.1; done
sleep 0.3
drag "$px" "$py" $((px + 3)) $((py + 2))
xdotool key 0  # fit again
sleep 0.3

# P3 by keys: Tab twice from P1, then a tenth of a pixel three times right
# (Alt), ten up (Shift) and one down.
xdotool key Tab Tab
for k in alt+Right alt+Right alt+Right shift+Up Down; do xdotool key "$k"; sleep 0.05; done
read -r px py < <(screen 300 300)
xdotool mousemove "$px" "$py"  # off the handles, loupe and preview in view
sleep 1
import -window root -crop "${WIDTH}x${HEIGHT}+$X+$Y" +repage "$artifacts/precise-editor.png"

# Ctrl+S, a new name typed over the one the dialog offers, and the editor's
# word that it saved. Usage: save_as PATH WHAT
save_as() {
  xdotool key ctrl+s
  local dialog tries=0
  dialog=$(window "Save texture")
  focus_window "$dialog"
  sleep 0.5
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 10 "$1"
  confirm "$dialog"
  until grep -q '^texcut: saved ' "$work/texcut.log"; do
    ((tries++ < 1200)) || fail "no $2 saved"
    sleep 0.2
  done
}

# Save: Ctrl+S, the dialog offers wall.png beside the picture; a new name.
save_as "$work/texture.png" texture
[[ -f "$work/texture.png" ]] || fail "nothing saved under the typed name"
corners=$(sed -n 's/^texcut: saved .* corners //p' "$work/texcut.log")
echo "editor saved corners $corners"

# Where the corners should be: the drops, P1 moved by (3, 2) screen pixels at
# the zoom it had (1.25^6 more than fit), P3 by (0.3, -9) picture pixels. The
# drops land within a screen pixel of their targets.
awk -v c="$corners" -v z="$zoom" 'BEGIN {
  n = split(c, v, ",")
  zz = z * 1.25 ^ 6
  split("150 100 600 60 650 520 120 450", t, " ")
  t[1] += 3 / zz; t[2] += 2 / zz; t[5] += 0.3; t[6] -= 9
  for (i = 1; i <= 8; i++) {
    d = v[i] - t[i]; if (d < 0) d = -d
    if (d > 1.0 / z + 0.01) { printf "corner value %d is %s, expected %s\n", i, v[i], t[i]; exit 1 }
  }
  # Sub-pixel: not every corner on whole pixels.
  frac = 0
  for (i = 1; i <= 8; i++) if (v[i] != int(v[i])) frac++
  if (frac < 4) { print "corners on whole pixels"; exit 1 }
}' || fail "corners not where they were put"

"$cli" extract "$work/wall.png" "$work/reference.png" --mapping projective --corners "$corners" \
  --size 1024 --aspect auto
cmp "$work/texture.png" "$work/reference.png" || fail "saved texture differs from texcut-cli's"
cp "$work/texture.png" "$artifacts/precise-texture.png"
echo "saved texture equals texcut-cli extract --mapping projective --corners $corners"

# The corner file beside it makes the same texture again.
[[ -f "$work/texture.texcut.json" ]] || fail "no corner file beside the texture"
"$cli" extract --job "$work/texture.texcut.json" "$work/from-job.png"
cmp "$work/texture.png" "$work/from-job.png" || fail "extract --job of the corner file differs"
echo "texcut-cli extract --job texture.texcut.json makes the same texture"

# Moved again after the save: Escape asks, Stay keeps the editor, Leave ends.
xdotool key alt+Left
xdotool key Escape
ask=$(question "$pid" "$editor")
focus_window "$ask"
xdotool key Return  # the question's default: stay
window_gone "$ask" || fail "the question stayed after Return"
kill -0 "$pid" 2>/dev/null || fail "the question's default left the editor"
focus_window "$editor"
xdotool key Escape
ask=$(question "$pid" "$editor")
focus_window "$ask"
xdotool key alt+l  # Leave
status=0
timeout 240 tail --pid="$pid" -f /dev/null || fail "the editor did not end"
wait "$pid" || status=$?
pid=
((status == 0)) || fail "texcut --precise ended with $status"
echo "Escape after a move asked first; Leave ended the editor"

# The corner file opens the editor again with the handles where they were
# saved (the same window, so the same fit).
"$texcut" --precise --no-job-file "$work/texture.texcut.json" >"$work/texcut.log" 2>&1 &
pid=$!
editor=$(window "texcut: wall.png")
settled_handles "$editor" || fail "reopened: found ${#found[@]} corner handles, not 4"
focus_window "$editor"
IFS=, read -r -a v <<<"$corners"
for c in 0 1 2 3; do
  read -r sx sy < <(screen "${v[2 * c]}" "${v[2 * c + 1]}")
  near=0
  for h in "${found[@]}"; do
    read -r hx hy <<<"$h"
    # Centres may have fractions, which the shell's arithmetic refuses.
    awk -v a="$hx" -v b="$hy" -v X="$X" -v Y="$Y" -v x="$sx" -v y="$sy" \
      'BEGIN { exit !((X + a - x) ^ 2 + (Y + b - y) ^ 2 <= 9) }' && near=1
  done
  ((near)) || fail "reopened: no handle at corner $((c + 1)) ($sx, $sy)"
done

# Ctrl+N and Ctrl+O turn the normal and occlusion maps on: the save writes
# them beside the texture, byte for byte as extract --job of the corner file
# it opened does with those maps (and, --no-job-file, no corner file).
xdotool key ctrl+n ctrl+o
sleep 0.3
save_as "$work/material.png" "texture with maps"
[[ ! -e "$work/material_height.png" ]] || fail "a height map nobody asked for"
[[ ! -e "$work/material.texcut.json" ]] || fail "a corner file written with --no-job-file"
"$cli" extract --job "$work/texture.texcut.json" "$work/material-job.png" --maps normal,ao
for f in "" _normal _ao; do
  [[ -f "$work/material$f.png" ]] || fail "no material$f.png beside the texture"
  cmp "$work/material$f.png" "$work/material-job$f.png" || fail "material$f.png differs from extract --job's"
done
echo "Ctrl+N and Ctrl+O: the normal and occlusion maps saved as extract --job makes them"
xdotool key Escape  # nothing moved: leaves without asking
status=0
timeout 240 tail --pid="$pid" -f /dev/null || fail "the reopened editor did not end"
wait "$pid" || status=$?
pid=
((status == 0)) || fail "the reopened editor ended with $status"
echo "the corner file reopened the editor with its corners"

# A corner file whose picture is gone: said in a message, exit status 1.
sed "s|$work/wall.png|$work/gone.png|" "$work/texture.texcut.json" >"$work/gone.texcut.json"
"$texcut" --precise "$work/gone.texcut.json" >"$work/texcut.log" 2>&1 &
pid=$!
message=$(window "texcut")
focus_window "$message"
sleep 0.3
xdotool key Return
status=0
wait "$pid" || status=$?
pid=
((status == 1)) || fail "a corner file with a missing picture ended with $status, not 1"
grep -q "is missing" "$work/texcut.log" || fail "no message for a missing picture"
echo "a corner file whose picture is missing is an error"
