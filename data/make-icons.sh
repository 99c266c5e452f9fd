#!/usr/bin/env bash
# Renders the 48 x 48 application icon from data/texcut.svg. The PNG is
# committed, so building needs no SVG renderer; run this after changing the
# SVG. Uses rsvg-convert when present, ImageMagick otherwise.
set -euo pipefail
cd "$(dirname "$0")"

if command -v rsvg-convert >/dev/null; then
  rsvg-convert --width 48 --height 48 texcut.svg > texcut-48.tmp.png
  src=texcut-48.tmp.png
else
  src=texcut.svg
fi
# 8-bit RGBA, no time stamps, so that an unchanged picture gives the same file.
convert -background none -density 72 "$src" -resize 48x48 -strip \
  -define png:exclude-chunks=date,time PNG32:texcut.png
rm -f texcut-48.tmp.png
identify texcut.png
