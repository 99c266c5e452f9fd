#!/bin/sh
# Runs a command on a private Xvfb server and returns the command's exit code.
# Usage: with-xvfb.sh COMMAND [ARGS...]; XVFB_SCREEN=WxHxD sets the screen (1280x1024x24).
set -u
here=$(cd "$(dirname "$0")" && pwd)

fifo_dir=$(mktemp -d) || exit 1
fifo="$fifo_dir/displayfd"
mkfifo "$fifo" || { rmdir "$fifo_dir"; exit 1; }

# -displayfd picks a free display and writes its number once ready; without
# GLX later dialogs can come up black.
Xvfb -displayfd 3 -screen 0 "${XVFB_SCREEN:-1280x1024x24}" -extension GLX -nolisten tcp 3>"$fifo" 2>"$fifo_dir/xvfb.log" &
xvfb_pid=$!

cleanup() {
  kill "$xvfb_pid" 2>/dev/null
  wait "$xvfb_pid" 2>/dev/null
  rm -rf "$fifo_dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Generous: a busy machine can take a while to start it.
display=$(timeout 60 head -n 1 "$fifo")
if [ -z "$display" ]; then
  echo "with-xvfb.sh: Xvfb did not start" >&2
  cat "$fifo_dir/xvfb.log" >&2
  exit 1
fi

export DISPLAY=":$display"
export GDK_BACKEND=x11
export GDK_GL=disable
export NO_AT_BRIDGE=1
# The file chooser keeps its settings; without a session bus they stay in memory.
export GSETTINGS_BACKEND=memory
# Under the leak checker: what the desktop libraries keep until exit is not
# ours (see lsan.supp). Real stacks, so that its rules meet the toolkit's
# frames: GLib and GTK have no frame pointers for the fast unwinder. The
# slow one costs at every allocation, so it goes 20 frames deep: far enough
# for the rules and to show whose a leak is.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$here/lsan.supp:print_suppressions=0:fast_unwind_on_malloc=0:malloc_context_size=20"
"$@"
status=$?
exit $status
