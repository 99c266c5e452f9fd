#include "rectify/footprint.h"

#include <algorithm>
#include <cmath>

namespace texcut {

// Only sheared frames (the output's axes nearly parallel in the source) need
// this; without it their kernel would fall between pixels. In closed form,
// with square roots alone (no angles: this runs for every such output
// pixel): f = s1 u1 v1' + s2 u2 v2' becomes s1 u1 v1' + sign(s2) u2 v2',
// i.e. f + (1 / |s2| - 1) (f v2) v2', v2 the eigenvector of f'f with the
// smaller eigenvalue s2^2.
Jacobian RaiseSmallerSingularValue(const Jacobian& f) {
  // The singular values from f's conformal and anticonformal parts; only
  // frames clearly below 1 pay for the rest.
  const double e = (f.a + f.d) / 2, g = (f.a - f.d) / 2;
  const double h = (f.c + f.b) / 2, k = (f.c - f.b) / 2;
  const double conformal = std::sqrt(e * e + k * k), anti = std::sqrt(g * g + h * h);
  const double larger = conformal + anti;
  if (std::abs(f.a * f.d - f.b * f.c) >= 0.999 * larger) return f;
  const double smaller = conformal - anti;  // signed as the determinant
  if (std::abs(smaller) >= 1) return f;
  // f'f = [p q; q r]; of its eigenvector's two forms for the eigenvalue
  // s2^2, the longer one (the other may vanish).
  const double p = f.a * f.a + f.c * f.c, q = f.a * f.b + f.c * f.d, r = f.b * f.b + f.d * f.d;
  const double s2 = smaller * smaller;
  double vx = q, vy = s2 - p;
  if (std::abs(s2 - r) + std::abs(q) > std::abs(vx) + std::abs(vy)) vx = s2 - r, vy = q;
  const double length = std::sqrt(vx * vx + vy * vy);
  if (!(length > 0)) {
    // Both singular values alike: every direction is v2, and f / |s2| has
    // them both 1 (or 0 only for f = 0, which nothing widens).
    return smaller != 0 ? Jacobian{f.a / std::abs(smaller), f.b / std::abs(smaller),
                                   f.c / std::abs(smaller), f.d / std::abs(smaller)}
                        : f;
  }
  vx /= length, vy /= length;
  // f v2 = s2 u2, u2 a unit vector; at s2 = 0 (parallel columns) it is
  // f v1 / s1 turned a quarter, the side that makes the determinant
  // positive, as a zero taken for positive does.
  double ux, uy;
  if (std::abs(smaller) > 1e-12 * larger) {
    const double inv = 1 / std::abs(smaller);
    ux = (f.a * vx + f.b * vy) * inv - (f.a * vx + f.b * vy);
    uy = (f.c * vx + f.d * vy) * inv - (f.c * vx + f.d * vy);
  } else {
    const double w1x = f.a * -vy + f.b * vx, w1y = f.c * -vy + f.d * vx;
    const double n1 = std::sqrt(w1x * w1x + w1y * w1y);
    if (!(n1 > 0)) return f;
    // v2 is v1 = (-vy, vx) turned a quarter clockwise; u2 is u1 turned
    // the same way, so that s1 u1 v1' + u2 v2' has determinant s1.
    ux = w1y / n1, uy = -w1x / n1;
    ux -= f.a * vx + f.b * vy, uy -= f.c * vx + f.d * vy;
  }
  return {f.a + ux * vx, f.b + ux * vy, f.c + uy * vx, f.d + uy * vy};
}

bool OutputFootprint(const Homography& output_to_picture, std::int32_t u, std::int32_t v,
                     int scale, std::int32_t left, std::int32_t top, double lobes, Footprint& fp) {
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
  // Decided on the columns as they are, as the vector row code decides it
  // (stretching a column to one pixel changes neither its slant nor the
  // kernel's width along it).
  fp.aligned = AlignedFrame(ux, uy, vx, vy, fp.sx, fp.sy);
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
