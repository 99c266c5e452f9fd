#!/usr/bin/env bash
# Draws the thin-lines-and-text texture: a 1-pixel grid, 3-pixel lines, a fan
# of thin slanted lines and text from 20 to 160 points.
# Usage: text-texture.sh SIDE OUT.png   (SIDE 4096 expected). The drawing goes
# on the command line: the usual ImageMagick policy refuses @file arguments.
set -euo pipefail
side=$1
out=$2
mvg=$(mktemp --suffix=.mvg)
trap 'rm -f "$mvg"' EXIT
{
  echo "fill none stroke gray25 stroke-width 1"
  for ((i = 64; i < side; i += 128)); do
    echo "line $i.5,0 $i.5,$side line 0,$i.5 $side,$i.5"
  done
  echo "stroke black stroke-width 3"
  for ((i = 512; i < side; i += 1024)); do
    echo "line $i.5,0 $i.5,$side line 0,$i.5 $side,$i.5"
  done
  echo "stroke navy stroke-width 1.5"
  awk -v s="$side" 'BEGIN { for (a = 3; a < 90; a += 4) { r = a * 3.14159265 / 180;
    printf "line 40,%d %.2f,%.2f\n", s - 40, 40 + 1.2 * s * cos(r), s - 40 - 1.2 * s * sin(r) } }'
  echo "stroke none font DejaVu-Sans"
  y=120
  for size in 20 28 40 56 80 112 160 56 28 20 112 40 80; do
    for colour in black darkred; do
      echo "fill $colour font-size $size text 60,$y 'Sphinx of black quartz, judge my vow 0123456789 ABCDEFGHIJKLM'"
      y=$((y + size * 13 / 10 + 8))
    done
  done
} >"$mvg"
convert -size "${side}x${side}" xc:white -draw "$(cat "$mvg")" -depth 8 -type TrueColor "$out"
