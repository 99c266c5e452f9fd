#!/usr/bin/env bash
# Installs a build into a fresh folder and checks what lands there.
# Usage: install_test.sh CMAKE BUILD_DIR PROGRAM...
set -euo pipefail
cmake_command=$1
build=$2
shift 2

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
"$cmake_command" --install "$build" --prefix "$prefix" >/dev/null

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for program in "$@"; do
  [[ -f $prefix/bin/$program && -x $prefix/bin/$program ]] || fail "bin/$program is not an installed program"
done

desktop=$prefix/share/applications/texcut.desktop
if [[ -f $desktop ]]; then
  desktop-file-validate "$desktop" || fail "texcut.desktop does not validate"
  # The menu entry starts the installed program and finds the installed icon.
  grep -qx 'Exec=texcut' "$desktop" || fail "texcut.desktop does not run texcut"
  grep -qx 'Icon=texcut' "$desktop" || fail "texcut.desktop does not name the texcut icon"
else
  fail "share/applications/texcut.desktop is missing"
fi

svg=$prefix/share/icons/hicolor/scalable/apps/texcut.svg
if [[ -f $svg ]]; then
  grep -q '<svg' "$svg" || fail "texcut.svg is not an SVG picture"
else
  fail "the scalable icon is missing"
fi

png=$prefix/share/icons/hicolor/48x48/apps/texcut.png
if [[ -f $png ]]; then
  # PNG signature, then the IHDR chunk's width and height (big-endian).
  signature=$(od -An -tx1 -N8 "$png" | tr -d ' \n')
  size=$(od -An -tu1 -j16 -N8 "$png" | tr -s ' ' | sed 's/^ //;s/ $//')
  [[ $signature == 89504e470d0a1a0a ]] || fail "texcut.png is not a PNG file"
  [[ $size == "0 0 0 48 0 0 0 48" ]] || fail "texcut.png is not 48 x 48 (IHDR size bytes: $size)"
else
  fail "the 48 x 48 icon is missing"
fi

if ((failures)); then
  exit 1
fi
echo "installed: $* and the desktop entry with its two icons"
