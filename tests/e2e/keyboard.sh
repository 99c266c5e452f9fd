# Sourced by the real-window scripts: keys that reach the window meant.

# Gives window $1 the keyboard and waits until it has it. With no window
# manager a new window does not take the focus itself, and a request made
# before the server has it viewable is refused; keys typed then would go to
# the window below.
focus_window() {
  local tries=0
  until [[ "$(xdotool getwindowfocus 2>/dev/null)" == "$1" ]]; do
    ((tries++ < 50)) || return 0
    xdotool windowfocus --sync "$1" 2>/dev/null || true
    sleep 0.1
  done
}

# Presses Return in the dialog $1 until it goes. When the folder's listing
# comes in while a path is typed (more often on a busy machine), the entry's
# completion pops up and takes the first Return; a later one is pressed only
# once the dialog has had time to go, so that none reaches the next window.
confirm() {
  local tries=0 waits
  xdotool key Return
  while ((tries < 3)); do
    for ((waits = 0; waits < 15; waits++)); do
      xwininfo -id "$1" 2>/dev/null | grep -q IsViewable || return 0
      sleep 0.2
    done
    xdotool key Return
    tries=$((tries + 1))
  done
}
