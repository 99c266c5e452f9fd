#!/usr/bin/env bash
# The GUI tests' leak checking catches a leak of ours made inside a GTK
# callback, and only that: a run that leaks nothing itself passes, toolkit
# and all. Run through with-xvfb.sh, in the sanitizer build.
# Usage: leak_probe_test.sh LEAK_PROBE
set -uo pipefail
probe=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for name in a.png b.jpg "c d.tif" sub; do touch "$work/$name"; done

if ! "$probe" "$work" >"$work/clean.log" 2>&1; then
  echo "FAIL: the probe without a leak of its own was reported:" >&2
  cat "$work/clean.log" >&2
  exit 1
fi

"$probe" --leak "$work" >"$work/leak.log" 2>&1
status=$?
if ((status == 0)); then
  echo "FAIL: a leak inside a GTK callback passed the leak checker" >&2
  cat "$work/leak.log" >&2
  exit 1
fi
if ! grep -q "in LeakWhileDialogRuns" "$work/leak.log"; then
  echo "FAIL: the probe failed (exit $status) without a report naming its callback:" >&2
  cat "$work/leak.log" >&2
  exit 1
fi
# Nothing but the probe's own four strings (one report: one stack) is reported.
if [[ $(grep -c "^Direct leak" "$work/leak.log") != 1 ]] ||
   ! grep -q "^Direct leak of .* in 4 object(s)" "$work/leak.log"; then
  echo "FAIL: more than the probe's own leak was reported:" >&2
  cat "$work/leak.log" >&2
  exit 1
fi
echo "leak inside a GTK callback reported; none of the toolkit's"
