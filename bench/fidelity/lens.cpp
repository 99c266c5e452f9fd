/*
 * Moves points through a radial lens model and its colour fringes, and back again. Each mapping
 * takes a point's offset from the centre in units of `unit`, scales it by a factor that depends on
 * the radius alone, and returns to pixels, so directions never change. The forward mappings are
 * plain polynomials and the backward ones iterate. ParseLens fills in the coefficients and the
 * scale the mappings rely on, and LensCheck holds the results against lensfun's.
 */
#include "lens.h"

#include <lensfun/lensfun.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace fid {

namespace {
// The last four terms make radius 1 a fixed point: at r = 1 the bracket is a + b + c + 1 - a - b -
// c = 1.
double Poly(const Lens& l, double r) { return r * (l.a * r * r * r + l.b * r * r + l.c * r + 1 - l.a - l.b - l.c); }
double DPoly(const Lens& l, double r) { return 4 * l.a * r * r * r + 3 * l.b * r * r + 2 * l.c * r + 1 - l.a - l.b - l.c; }
}  // namespace

Pt Lens::Distort(Pt u) const {
  if (!on) return u;
  const double vx = (u.x - cx) / unit, vy = (u.y - cy) / unit, r = std::hypot(vx, vy);
  // At the centre Poly(r) / r would be 0 / 0; its limit there is 1 - a - b - c.
  const double g = r > 0 ? Poly(*this, r) / r : 1 - a - b - c;
  return {cx + vx * g * unit, cy + vy * g * unit};
}

Pt Lens::Undistort(Pt d) const {
  if (!on) return d;
  const double vx = (d.x - cx) / unit, vy = (d.y - cy) / unit, rd = std::hypot(vx, vy);
  if (rd == 0) return d;
  double r = rd;
  // Newton's method on Poly(r) = rd, starting from the distorted radius, which is close when the
  // distortion is mild. It stops once a step is negligible, or after 30 rounds.
  for (int i = 0; i < 30; ++i) {
    const double step = (Poly(*this, r) - rd) / DPoly(*this, r);
    r -= step;
    if (std::fabs(step) < 1e-14) break;
  }
  const double g = r / rd;
  return {cx + vx * g * unit, cy + vy * g * unit};
}

Pt Lens::Shift(int bgr, Pt g) const {
  // Green is the reference channel, so it stays where it is, as does every channel without
  // fringes.
  if (!tca || bgr == 1) return g;
  const double* t = bgr == 2 ? red : blue;
  const double vx = (g.x - cx) / unit, vy = (g.y - cy) / unit, r = std::hypot(vx, vy);
  const double k = t[2] * r * r + t[1] * r + t[0];
  return {cx + vx * k * unit, cy + vy * k * unit};
}

Pt Lens::Unshift(int bgr, Pt c) const {
  if (!tca || bgr == 1) return c;
  const double* t = bgr == 2 ? red : blue;
  const double vx = (c.x - cx) / unit, vy = (c.y - cy) / unit, rc = std::hypot(vx, vy);
  if (rc == 0) return c;
  double r = rc;
  // Fixed-point iteration for r * (t[2] r^2 + t[1] r + t[0]) = rc: each round divides by the
  // factor found at the previous radius. It converges fast while that factor varies little with
  // the radius.
  for (int i = 0; i < 40; ++i) r = rc / (t[2] * r * r + t[1] * r + t[0]);
  const double g = r / rc;
  return {cx + vx * g * unit, cy + vy * g * unit};
}

Lens ParseLens(const std::string& spec, int width, int height) {
  Lens l;
  if (spec == "none") return l;
  const int got = std::sscanf(spec.c_str(), "ptlens:%lf,%lf,%lf/tca:%lf,%lf,%lf,%lf,%lf,%lf", &l.a, &l.b, &l.c,
                              &l.red[0], &l.red[1], &l.red[2], &l.blue[0], &l.blue[1], &l.blue[2]);
  // Three numbers are a distortion alone and nine add the fringes; a fringe list cut short gives a
  // count in between and is refused.
  if (got != 3 && got != 9) Fail("lens: none, ptlens:A,B,C or ptlens:A,B,C/tca:VR,CR,BR,VB,CB,BB");
  l.tca = got == 9;
  l.on = true;
  l.cx = width / 2.0;
  l.cy = height / 2.0;
  // For a 6000 x 4000 photo this is about 7209.7 / 3.606, or 1999.6 pixels, close to half the
  // height.
  l.unit = std::hypot(width - 1.0, height - 1.0) / (2 * std::hypot(1.5, 1.0));
  return l;
}

// The model above against lensfun's lfModifier on a grid over the photo:
// prints the largest distance in pixels and fails above 0.01.
int LensCheck(int argc, char** argv) {
  if (argc != 3) Fail("usage: fid lenscheck LENS WIDTH HEIGHT");
  const int w = std::atoi(argv[1]), h = std::atoi(argv[2]);
  const Lens mine = ParseLens(argv[0], w, h);
  lfLens lens;
  lens.Type = LF_RECTILINEAR;
  lens.CropFactor = 1.6f;
  lens.AspectRatio = 1.5f;
  lens.MinFocal = lens.MaxFocal = 18;
  lfLensCalibDistortion d{LF_DIST_MODEL_PTLENS, 18, {float(mine.a), float(mine.b), float(mine.c)}};
  lens.AddCalibDistortion(&d);
  lfModifier mod(&lens, 1.6f, w, h);
  mod.Initialize(&lens, LF_PF_F32, 18, 8, 1000, 1, LF_RECTILINEAR, LF_MODIFY_DISTORTION, false);
  double worst = 0;
  for (int gy = 0; gy <= 20; ++gy)
    for (int gx = 0; gx <= 20; ++gx) {
      const Pt p{w * gx / 20.0, h * gy / 20.0};
      float r[2];
      // lensfun puts pixel centres on integers, hence half a pixel off going in and back on coming
      // out.
      mod.ApplyGeometryDistortion(float(p.x - 0.5), float(p.y - 0.5), 1, 1, r);
      const Pt m = mine.Distort(p);
      worst = std::max(worst, std::hypot(m.x - (r[0] + 0.5), m.y - (r[1] + 0.5)));
      // The inverse is judged by its round trip, which adds to the same worst distance.
      const Pt back = mine.Distort(mine.Undistort(p));
      worst = std::max(worst, std::hypot(back.x - p.x, back.y - p.y));
    }
  if (mine.tca) {
    // The fringes against lensfun's on their own.
    lfLensCalibTCA t{LF_TCA_MODEL_POLY3, 18, {float(mine.red[0]), float(mine.blue[0]), float(mine.red[1]),
                                              float(mine.blue[1]), float(mine.red[2]), float(mine.blue[2])}};
    lens.AddCalibTCA(&t);
    lfModifier tmod(&lens, 1.6f, w, h);
    tmod.Initialize(&lens, LF_PF_F32, 18, 8, 1000, 1, LF_RECTILINEAR, LF_MODIFY_TCA, false);
    for (int gy = 0; gy <= 20; ++gy)
      for (int gx = 0; gx <= 20; ++gx) {
        const Pt p{w * gx / 20.0, h * gy / 20.0};
        float r[6];
        tmod.ApplySubpixelDistortion(float(p.x - 0.5), float(p.y - 0.5), 1, 1, r);
        const Pt red = mine.Shift(2, p), blue = mine.Shift(0, p);
        // The six results are x, y pairs for red, green and blue, so red is at 0 and blue at 4.
        worst = std::max(worst, std::hypot(red.x - (r[0] + 0.5), red.y - (r[1] + 0.5)));
        worst = std::max(worst, std::hypot(blue.x - (r[4] + 0.5), blue.y - (r[5] + 0.5)));
        const Pt back = mine.Shift(2, mine.Unshift(2, p));
        worst = std::max(worst, std::hypot(back.x - p.x, back.y - p.y));
      }
  }
  std::printf("%s on %dx%d: largest distance from lensfun's %.5f px\n", argv[0], w, h, worst);
  return worst <= 0.01 ? 0 : 1;
}

}  // namespace fid
