# Sourced by the real-window scripts: keys that reach the window meant.

# Gives window $1 the keyboard and waits until it has it (for up to 2 min: a
# busy machine can be slow to show a window). With no window manager a new
# window does not take the focus itself, and a request made before the server
# has it viewable is refused; keys typed then would go to the window below.
focus_window() {
  local tries=0
  until [[ "$(xdotool getwindowfocus 2>/dev/null)" == "$1" ]]; do
    if ((tries++ >= 1200)); then
      echo "focus_window: window $1 did not take the keyboard" >&2
      return 0
    fi
    xdotool windowfocus --sync "$1" 2>/dev/null || true
    sleep 0.1
  done
}

# Waits up to 2 min for window $1 to be gone from the screen; false if it stays.
window_gone() {
  local tries=0
  while xwininfo -id "$1" 2>/dev/null | grep -q IsViewable; do
    ((tries++ < 600)) || return 1
    sleep 0.2
  done
}

# Presses Return in the dialog $1 until it goes. When the folder's listing
# comes in while a path is typed (more often on a busy machine), the entry's
# completion pops up and takes the first Return; a later one is pressed only
# once the dialog has had time to go (30 s, as a loaded machine can be that
# slow), so that none reaches the next window.
confirm() {
  local tries=0 waits
  xdotool key Return
  while ((tries < 3)); do
    for ((waits = 0; waits < 150; waits++)); do
      xwininfo -id "$1" 2>/dev/null | grep -q IsViewable || return 0
      sleep 0.2
    done
    xdotool key Return
    tries=$((tries + 1))
  done
}
