#!/usr/bin/env python3
"""Each texcut filter against the best peer, under both truths.

Usage: filters.py RESULTS RESULTS_BOX (run.sh's raw scores against the
Lanczos-3 truth and against the box truth, TRUTH=box, of the same outputs).
For every scene, size and truth: the filter's PSNR minus the best of OpenCV
linear, OpenCV Lanczos4 and ImageMagick's EWA on the same photo, the worse
of the two photo formats; then the mean and worst per texture and size, and
whether the filter is at or above the best peer everywhere (the rule the
default filter is chosen by).
"""
import sys
from collections import defaultdict

PEERS = ("cv-linear", "cv-lanczos4", "im-ewa")
FILTERS = [
    ("texcut-projective", "default"),
    ("texcut-clamped", "clamped"),
    ("texcut-lanczos3", "lanczos3"),
    ("texcut-mitchell", "mitchell"),
]


def load(path):
    psnr = {}
    for line in open(path):
        f = line.split()
        if len(f) == 10:
            psnr[(f[0], f[1], int(f[2]), f[3])] = float(f[4])
    return psnr


def main():
    truths = [("Lanczos-3", load(sys.argv[1])), ("box", load(sys.argv[2]))]
    keys = {k[:3] for _, rows in truths for k in rows}
    scenes = sorted({k[0] for k in keys}, key=lambda s: (s.split("-")[0], int(s.split("-t")[1])))
    sizes = sorted({k[2] for k in keys})
    present = [(m, name) for m, name in FILTERS if any(k[3] == m for _, rows in truths for k in rows)]
    # margin[method][(truth, scene, n)]: the worse format's lead over the best peer
    margin = defaultdict(dict)
    for truth, rows in truths:
        for s in scenes:
            for n in sizes:
                for m, _ in present:
                    leads = []
                    for fmt in ("png", "jpg"):
                        peers = [rows[(s, fmt, n, p)] for p in PEERS if (s, fmt, n, p) in rows]
                        if peers and (s, fmt, n, m) in rows:
                            leads.append(rows[(s, fmt, n, m)] - max(peers))
                    if leads:
                        margin[m][(truth, s, n)] = min(leads)
    names = [name for _, name in present]
    print("PSNR of each filter minus the best peer's, dB, the worse photo format:")
    print()
    print("| truth | scene | N | " + " | ".join(names) + " |")
    print("|---|---|---|" + "---|" * len(names))
    for truth, _ in truths:
        for n in sizes:
            for s in scenes:
                cells = ["%+.2f" % margin[m][(truth, s, n)] if (truth, s, n) in margin[m] else "-"
                         for m, _ in present]
                print("| %s | %s | %d | %s |" % (truth, s, n, " | ".join(cells)))
    print()
    print("| truth | texture | N | " + " | ".join(n + " mean / worst" for n in names) + " |")
    print("|---|---|---|" + "---|" * len(names))
    textures = sorted({s.split("-")[0] for s in scenes})
    for truth, _ in truths:
        for t in textures:
            for n in sizes:
                cells = []
                for m, _ in present:
                    v = [d for (tr, s, size), d in margin[m].items()
                         if tr == truth and size == n and s.split("-")[0] == t]
                    cells.append("%+.2f / %+.2f" % (sum(v) / len(v), min(v)) if v else "-")
                print("| %s | %s | %d | %s |" % (truth, t, n, " | ".join(cells)))
    print()
    for m, name in present:
        worst = min(margin[m].items(), key=lambda kv: kv[1])
        verdict = "at or above the best peer everywhere" if worst[1] >= 0 else "below the best peer"
        print("%s: worst %+.2f dB (%s truth, %s at %d): %s" % (name, worst[1], worst[0][0],
                                                             worst[0][1], worst[0][2], verdict))


if __name__ == "__main__":
    main()
