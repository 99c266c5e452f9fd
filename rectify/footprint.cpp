#include "rectify/footprint.h"

#include <algorithm>
#include <cmath>

namespace texcut {

namespace {

// Widens f, if needed, so that it maps the unit square onto a shape holding a
// unit disc's worth in every direction: its smaller singular value is raised
// to 1. Only sheared frames (the output's axes nearly parallel in the
// source) need this; without it their kernel would fall between pixels.
Jacobian RaiseSmallerSingularValue(const Jacobian& f) {
  // The smaller singular value is |det| over the larger one; only frames
  // clearly below 1 pay for the decomposition.
  const double e = (f.a + f.d) / 2, g = (f.a - f.d) / 2;
  const double h = (f.c + f.b) / 2, k = (f.c - f.b) / 2;
  const double larger = std::sqrt(e * e + k * k) + std::sqrt(g * g + h * h);
  if (std::abs(f.a * f.d - f.b * f.c) >= 0.999 * larger) return f;
  const SingularValues sv = Decompose(f);
  if (std::abs(sv.smaller) >= 1) return f;
  const double s1 = sv.larger, s2 = sv.smaller < 0 ? -1.0 : 1.0;
  const double cp = std::cos(sv.phi), sp = std::sin(sv.phi);
  const double ct = std::cos(sv.theta), st = std::sin(sv.theta);
  // rotation(phi) x diag(s1, s2) x rotation(theta)
  const double m00 = cp * s1, m01 = -sp * s2, m10 = sp * s1, m11 = cp * s2;
  return {m00 * ct + m01 * st, -m00 * st + m01 * ct, m10 * ct + m11 * st, -m10 * st + m11 * ct};
}

}  // namespace

bool OutputFootprint(const Homography& output_to_picture, std::int32_t u, std::int32_t v,
                     int scale, std::int32_t left, std::int32_t top, int lobes, Footprint& fp) {
  const double x = u + 0.5, y = v + 0.5;
  const PointF p = output_to_picture.Map(x, y);
  const Jacobian j = output_to_picture.Derivative(x, y);
  if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(j.a) || !std::isfinite(j.b) ||
      !std::isfinite(j.c) || !std::isfinite(j.d)) {
    return false;
  }
  const double inv = 1.0 / scale;
  fp.qx = p.x * inv - left;
  fp.qy = p.y * inv - top;
  // One output step along u and along v, in source pixels, each stretched to
  // at least one source pixel.
  double ux = j.a * inv, uy = j.c * inv, vx = j.b * inv, vy = j.d * inv;
  const double lu = std::sqrt(ux * ux + uy * uy), lv = std::sqrt(vx * vx + vy * vy);
  if (lu < 1) {
    if (lu > 0) {
      ux /= lu, uy /= lu;
    } else {
      ux = 1, uy = 0;
    }
  }
  if (lv < 1) {
    if (lv > 0) {
      vx /= lv, vy /= lv;
    } else {
      vx = 0, vy = 1;
    }
  }
  // Stretching a column to one pixel changes neither its slant nor the
  // kernel's width along it.
  fp.aligned = AlignedFrame(ux, uy, vx, vy, fp.sx, fp.sy);
  const Jacobian f = RaiseSmallerSingularValue({ux, vx, uy, vy});
  const double det = f.a * f.d - f.b * f.c;
  if (!(std::abs(det) > 0) || !std::isfinite(det)) return false;
  fp.a = {f.d / det, -f.b / det, -f.c / det, f.a / det};
  // An aligned kernel reaches sx, sy source pixels each way per lobe.
  fp.rx = lobes * std::max(std::abs(f.a) + std::abs(f.b), fp.aligned ? fp.sx : 0.0);
  fp.ry = lobes * std::max(std::abs(f.c) + std::abs(f.d), fp.aligned ? fp.sy : 0.0);
  return true;
}

}  // namespace texcut
