#!/usr/bin/env bash
# Drives texcut in real windows on the X server in DISPLAY (run it through
# tests/gui/with-xvfb.sh): picks a picture in the open dialog, takes a size,
# drags the four corners onto a painting seen at an angle, closes the editor,
# names the file in the save dialog and compares the file with texcut-cli's
# extraction of the same corners. A second run faults in the editor and must
# end with the error message and exit code 0.
# Usage: real_window_test.sh TEXCUT TEXCUT_CLI SEND_CLOSE ARTIFACT_DIR
set -euo pipefail
# shellcheck source=keyboard.sh
source "$(dirname "$0")/keyboard.sh"
texcut=$1 cli=$2 send_close=$3 artifacts=$4
mkdir -p "$artifacts"
work=$(mktemp -d)
pid=
cleanup() {
  [[ -n "$pid" ]] && kill "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export GSETTINGS_BACKEND=memory  # no settings daemon here

fail() {
  echo "FAIL: $*" >&2
  import -window root "$artifacts/failure.png" 2>/dev/null || true
  [[ -f "$work/texcut.log" ]] && cat "$work/texcut.log" >&2
  exit 1
}

# The visible window titled exactly $1; waits up to 2 min (a loaded machine
# running the sanitizer build can take that long). A search can trip
# over a window that goes away while it looks (xdotool then exits with an X
# error), so it is simply asked again.
window() {
  local id tries=0
  while ((tries < 600)); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1) || true
    if [[ -n "$id" ]]; then
      echo "$id"
      return
    fi
    sleep 0.2
    tries=$((tries + 1))
  done
  fail "no window '$1'"
}

# Types a path into a file dialog's name field (focus follows the pointer).
answer_file_dialog() {
  local id
  id=$(window "$1")
  xdotool mousemove --window "$id" 300 200
  focus_window "$id"
  sleep 0.3
  xdotool key --clearmodifiers ctrl+a
  xdotool type --delay 10 "$2"
  confirm "$id"
}

# Takes entry $1 of the size list (entry 2 is selected at first) with the
# wheel, then presses Ok.
choose_size() {
  local id steps
  id=$(window "Select size of texture")
  xdotool mousemove --window "$id" 125 12
  sleep 0.2
  steps=$(($1 - 2))
  while ((steps > 0)); do xdotool click 5; sleep 0.1; steps=$((steps - 1)); done
  while ((steps < 0)); do xdotool click 4; sleep 0.1; steps=$((steps + 1)); done
  xdotool mousemove --window "$id" 125 40 click 1
}

# Drags with the left button from one screen point to another, holding it
# down $5 seconds (0.15 if not given) before it moves.
drag() {
  xdotool mousemove "$1" "$2"
  sleep 0.15
  xdotool mousedown 1
  sleep "${5:-0.15}"
  xdotool mousemove $((($1 + $3) / 2)) $((($2 + $4) / 2))
  sleep 0.1
  xdotool mousemove "$3" "$4"
  sleep 0.15
  xdotool mouseup 1
  sleep 0.2
}

# Whether the editor shows a corner's red handle within 4 pixels of the
# screen point ($1, $2); it asks again for up to 10 s while the frame comes.
handle_near() {
  local tries=0 red
  while ((tries++ < 50)); do
    red=$(import -window root -crop "9x9+$(($1 - 4))+$(($2 - 4))" -depth 8 txt:- 2>/dev/null |
      grep -c '#FF0000') || true
    ((red >= 5)) && return 0
    sleep 0.2
  done
  return 1
}

# Drags a corner as drag does, and again while its handle is still where it
# was, each time holding the button down twice as long before it moves: the
# editor reads the pointer and its button as they are at each of its frames,
# so a press that ends before a busy machine's editor draws its next frame
# takes no corner. A drag at a place the corner has already left (its new
# frame not yet shown) takes nothing either.
drag_corner() {
  local hold=0.15 tries=0
  drag "$@" "$hold"
  until handle_near "$3" "$4"; do
    ((tries++ < 5)) && handle_near "$1" "$2" || fail "no corner dropped at ($3, $4)"
    hold=$(awk -v h="$hold" 'BEGIN { print 2 * h }')
    drag "$@" "$hold"
  done
}

# An 800 x 600 photo: a 400 x 400 painting seen at an angle on a grey wall,
# its corners at (150,100), (600,60), (650,520), (120,450). Shown in the
# 640 x 480 editor, every picture pixel is 0.8 client pixels.
convert -size 400x400 plasma:fractal -seed 3 -background none -extent 800x600 \
  -virtual-pixel transparent \
  -distort Perspective '0,0 150,100  400,0 600,60  400,400 650,520  0,400 120,450' \
  \( -size 800x600 gradient:gray35-gray75 \) +swap -compose over -composite \
  "$work/wall.png"

# ---- a whole session ---------------------------------------------------------
"$texcut" >"$work/texcut.log" 2>&1 &
pid=$!
answer_file_dialog "load Image" "$work/wall.png"
choose_size 3  # 512x512
editor=$(window "Select")
eval "$(xdotool getwindowgeometry --shell "$editor")"  # X, Y, WIDTH, HEIGHT
[[ "$WIDTH" == 640 && "$HEIGHT" == 480 ]] || fail "editor client area ${WIDTH}x$HEIGHT"
sleep 0.5
# N = 512: the corners start at (128,128) (384,128) (384,384) (128,384),
# shown at client (160,120) (480,120) (480,360) (160,360).
starts=(160 120 480 120 480 360 160 360)
drops=(120 80 480 48 520 416 96 360)  # the painting's corners times 0.8
for c in 0 1 2 3; do
  drag_corner $((X + starts[2 * c])) $((Y + starts[2 * c + 1])) \
    $((X + drops[2 * c])) $((Y + drops[2 * c + 1]))
done
xdotool mousemove $((X + 700)) $((Y + 500))  # out of the picture for the screenshot
sleep 0.5
import -window root -crop "640x480+$X+$Y" +repage "$artifacts/editor.png"
"$send_close" "$editor"
answer_file_dialog "save as bmp" "$work/texture"  # no extension: used as typed
status=0
wait "$pid" || status=$?
pid=
((status == 0)) || fail "texcut ended with $status"
[[ -f "$work/texture" ]] || fail "nothing saved under the typed name"

corners=()
for c in 0 1 2 3; do
  corners+=($((drops[2 * c] * 512 / 640)) $((drops[2 * c + 1] * 512 / 480)))
done
"$cli" extract "$work/wall.png" "$work/reference.bmp" --size 512 \
  --corners "$(IFS=,; echo "${corners[*]}")"
cmp "$work/texture" "$work/reference.bmp" || fail "saved texture differs from texcut-cli's"
convert "$work/texture" "$artifacts/texture.png"
echo "saved texture equals texcut-cli extract --corners ${corners[*]}"

# ---- a fault in the editor ---------------------------------------------------
"$texcut" >"$work/texcut.log" 2>&1 &
pid=$!
answer_file_dialog "load Image" "$work/wall.png"
choose_size 2
window "Select" >/dev/null
sleep 0.5
kill -SEGV "$pid"
message=$(window "ERROR")
import -window root "$artifacts/fault-message.png"
xdotool mousemove --window "$message" 20 20
focus_window "$message"
xdotool key Return
status=0
wait "$pid" || status=$?
pid=
((status == 0)) || fail "after a fault texcut ended with $status"
echo "a fault in the editor showed the error message and ended with 0"
