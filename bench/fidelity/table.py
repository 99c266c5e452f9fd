#!/usr/bin/env python3
"""Markdown tables from the fidelity scores.

Usage: table.py RESULTS SCENES_DIR
RESULTS lines: scene format size method psnr ssim dmean dmax found blocks.
The zone plate's rings repeat, so one of its blocks can match at several
shifts: its displacement is not shown nor counted in the means.
"""
import os
import sys
from collections import defaultdict

METHODS = [
    ("refinv", "reference inverse"),
    ("cv-linear", "OpenCV linear"),
    ("cv-lanczos4", "OpenCV Lanczos4"),
    ("im-ewa", "ImageMagick EWA"),
    ("texcut-classic", "texcut classic"),
    ("texcut-projective", "texcut projective (its default filter)"),
    ("texcut-lanczos3", "texcut projective, --filter lanczos3"),
    ("texcut-mitchell", "texcut projective, --filter mitchell"),
]
FORMATS = [("png", "lossless photo"), ("jpg", "JPEG q92 photo")]


def load(path):
    rows = {}
    for line in open(path):
        f = line.split()
        if len(f) != 10:
            continue
        scene, fmt, size, method = f[0], f[1], int(f[2]), f[3]
        psnr, ssim, dmean, dmax = (float(v) for v in f[4:8])
        found, blocks = int(f[8]), int(f[9])
        if scene.startswith("zone") or found == 0:
            dmean = dmax = None
        rows[(scene, fmt, size, method)] = (psnr, ssim, dmean, dmax, found, blocks)
    return rows


def pose(scenes_dir, scene):
    try:
        words = open(os.path.join(scenes_dir, scene, "camera.txt")).read().splitlines()[1].split()
        return "tilt %s, yaw %s, roll %s" % (words[1], words[3], words[5])
    except (OSError, IndexError):
        return ""


def cell(v):
    if v is None:
        return "-"
    text = "%.2f / %.4f" % v[:2]
    if v[2] is None:
        text += " / - / -"
    else:
        text += " / %.3f / %.3f" % v[2:4]
    if v[4] < v[5] and v[2] is not None:
        text += " (%d of %d lost)" % (v[5] - v[4], v[5])
    return text


def avg(vals):
    return sum(vals) / len(vals) if vals else None


def mean(vals):
    vals = [v for v in vals if v is not None]
    if not vals:
        return None
    moved = [v for v in vals if v[2] is not None]
    return (avg([v[0] for v in vals]), avg([v[1] for v in vals]), avg([v[2] for v in moved]),
            avg([v[3] for v in moved]), sum(v[4] for v in moved), sum(v[5] for v in moved))


def main():
    rows = load(sys.argv[1])
    scenes_dir = sys.argv[2]
    scenes = sorted({k[0] for k in rows}, key=lambda s: (s.split("-")[0], int(s.split("-t")[1])))
    sizes = sorted({k[2] for k in rows})
    methods = [m for m in METHODS if any(k[3] == m[0] for k in rows)]
    print("Each cell: PSNR (dB, RGB) / SSIM (luma) / mean / max displacement (output pixels) over the")
    print("blocks found; blocks whose content was not found in the output are counted as lost.")
    print()
    print("### Means over all scenes")
    print()
    print("| size | photo | " + " | ".join(name for _, name in methods) + " |")
    print("|---|---|" + "---|" * len(methods))
    for n in sizes:
        for fmt, fname in FORMATS:
            cells = [cell(mean([rows.get((s, fmt, n, m)) for s in scenes])) for m, _ in methods]
            print("| %d | %s | %s |" % (n, fname, " | ".join(cells)))
    for n in sizes:
        for fmt, fname in FORMATS:
            print()
            print("### %d x %d, %s" % (n, n, fname))
            print()
            print("| scene | " + " | ".join(name for _, name in methods) + " |")
            print("|---|" + "---|" * len(methods))
            for s in scenes:
                cells = [cell(rows.get((s, fmt, n, m))) for m, _ in methods]
                print("| %s (%s) | %s |" % (s, pose(scenes_dir, s), " | ".join(cells)))
            cells = [cell(mean([rows.get((s, fmt, n, m)) for s in scenes])) for m, _ in methods]
            print("| **mean** | %s |" % " | ".join(cells))
    print()
    print("### Harness checks")
    print()
    print("| size | check | PSNR min / mean | SSIM min | displacement mean (min..max over scenes) | largest block | blocks found |")
    print("|---|---|---|---|---|---|---|")
    for n in sizes:
        for fmt, method, what in [("png", "refinv", "reference inverse, lossless photo"),
                                  ("jpg", "refinv", "reference inverse, JPEG photo"),
                                  ("png", "refinv-shift", "reference inverse moved 0.5 px along x")]:
            vals = [rows[(s, fmt, n, method)] for s in scenes if (s, fmt, n, method) in rows]
            moved = [v for v in vals if v[2] is not None]
            if not vals or not moved:
                continue
            ps = [v[0] for v in vals]
            dm = [v[2] for v in moved]
            print("| %d | %s | %.2f / %.2f | %.4f | %.4f (%.4f..%.4f) | %.4f | %d of %d |" % (
                n, what, min(ps), avg(ps), min(v[1] for v in vals), avg(dm), min(dm), max(dm),
                max(v[3] for v in moved), sum(v[4] for v in moved), sum(v[5] for v in moved)))


if __name__ == "__main__":
    main()
