#!/usr/bin/env python3
"""Predicts the classic mapping's displacement from its documented geometry,
as a check on the measured one.

The classic mode maps the output square's two halves, split along the
diagonal from top right to bottom left, linearly onto the quad whose corners
are rounded to the N x N square the picture is stretched over. For each
measurement block's centre this finds where the true perspective mapping puts
the picture point that the classic mode reads there, and prints the mean and
largest distance in output pixels over the blocks (every block, textured or
not, so the figures compare best with the dead-leaves scenes).

Usage: classic_model.py CORNERS.txt...   (photos of 4000 x 3000)
"""
import math
import sys

PHOTO_W, PHOTO_H = 4000, 3000


def rect_to_quad(n, q):
    (x0, y0), (x1, y1), (x2, y2), (x3, y3) = q
    sx, sy = x0 - x1 + x2 - x3, y0 - y1 + y2 - y3
    dx1, dx2, dy1, dy2 = x1 - x2, x3 - x2, y1 - y2, y3 - y2
    den = dx1 * dy2 - dx2 * dy1
    g, h = (sx * dy2 - dx2 * sy) / den, (dx1 * sy - sx * dy1) / den
    a, b, d, e = x1 - x0 + g * x1, x3 - x0 + h * x3, y1 - y0 + g * y1, y3 - y0 + h * y3

    def m(u, v):
        u, v = u / n, v / n
        w = g * u + h * v + 1
        return (a * u + b * v + x0) / w, (d * u + e * v + y0) / w
    return m


def invert(m, n, x, y):
    u, v = n / 2, n / 2
    for _ in range(60):  # Newton's method on the smooth mapping
        px, py = m(u, v)
        ax, ay = m(u + 1e-4, v)
        bx, by = m(u, v + 1e-4)
        j = ((ax - px) / 1e-4, (bx - px) / 1e-4, (ay - py) / 1e-4, (by - py) / 1e-4)
        det = j[0] * j[3] - j[1] * j[2]
        rx, ry = x - px, y - py
        u += (j[3] * rx - j[1] * ry) / det
        v += (-j[2] * rx + j[0] * ry) / det
    return u, v


def classic(q, n, u, v):
    s, t = u / n, v / n
    if s + t <= 1:  # P1 P2 P4
        o, du, dv = q[0], (q[1][0] - q[0][0], q[1][1] - q[0][1]), (q[3][0] - q[0][0], q[3][1] - q[0][1])
        return o[0] + s * du[0] + t * dv[0], o[1] + s * du[1] + t * dv[1]
    o, du, dv = q[2], (q[3][0] - q[2][0], q[3][1] - q[2][1]), (q[1][0] - q[2][0], q[1][1] - q[2][1])
    return o[0] + (1 - s) * du[0] + (1 - t) * dv[0], o[1] + (1 - s) * du[1] + (1 - t) * dv[1]


def main():
    for path in sys.argv[1:]:
        c = [float(v) for v in open(path).read().split()]
        corners = [(c[0], c[1]), (c[2], c[3]), (c[4], c[5]), (c[6], c[7])]
        for n, block in ((256, 32), (1024, 64)):
            border = max(4, n // 64)  # as the metrics tool
            rounded = [(round(x * n / PHOTO_W) * PHOTO_W / n, round(y * n / PHOTO_H) * PHOTO_H / n)
                       for x, y in corners]
            m = rect_to_quad(n, corners)
            dist = []
            for y in range(border, n - border - block + 1, block):
                for x in range(border, n - border - block + 1, block):
                    u, v = x + block / 2, y + block / 2
                    tu, tv = invert(m, n, *classic(rounded, n, u, v))
                    dist.append(math.hypot(tu - u, tv - v))
            print("%s N=%d predicted mean %.2f max %.2f" % (path, n, sum(dist) / len(dist), max(dist)))


if __name__ == "__main__":
    main()
