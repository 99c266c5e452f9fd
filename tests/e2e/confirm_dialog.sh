# Sourced by the real-window scripts.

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
