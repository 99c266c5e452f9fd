#include "rectify/aspect.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "rectify/homography.h"
#include "rectify/quad_check.h"

namespace texcut {
namespace {

// How far a marked corner may be from the true one: half a pixel either way
// in x and y, uniform, whose standard deviation is 0.5 / sqrt(3).
constexpr double kCornerNoise = 0.28867513459481287;
// Focal length bounds, in picture diagonals (see the header).
constexpr double kMinFocal = 0.2;
constexpr double kMaxFocal = 20;
// When the camera model is kept (see the header). Spreads and departures
// are of logarithms, i.e. relative. On 5040 synthetic views with that noise,
// head-on to 70 degrees, lenses of 13 to 200 mm, quads of 5 to 90 % of the
// picture, the spreads predicted the errors (90 % within 1.65 spreads, as
// for a normal law), the answer was within 1.5 times the better of the two
// answers' error plus 0.5 % in all but 0.2 % of views, and 99 % of the focal
// lengths given were within 4 %.
constexpr double kFocalSpread = 0.025;
constexpr double kAspectSpread = 0.0025;
constexpr double kAgreement = 0.005;
// Two sides less than this far from parallel, in pixels, can be made
// parallel by moving their corners within the marking noise.
constexpr double kParallelPixels = 1;

struct Vec3 {
  double x, y, z;
};

Vec3 Cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

struct CameraFit {
  double focal_squared = 0;  // in the units of the corners given
  double aspect = 0;
};

// The corners relative to the principal point. In Zhang and He's numbering m1
// m2 m3 m4 are the rectangle's (0,0) (w,0) (0,h) (w,h): our P1 P2 P4 P3.
// Nothing when no camera in front of the rectangle fits.
std::optional<CameraFit> FitCamera(const std::array<PointF, 4>& p) {
  const Vec3 m1{p[0].x, p[0].y, 1}, m2{p[1].x, p[1].y, 1}, m3{p[3].x, p[3].y, 1},
      m4{p[2].x, p[2].y, 1};
  // Depths of P2 and P4 relative to P1's; with P3's they are all positive for
  // a convex quad, i.e. a rectangle in front of the camera.
  const Vec3 m14 = Cross(m1, m4);
  const double k2 = Dot(m14, m3) / Dot(Cross(m2, m4), m3);
  const double k3 = Dot(m14, m2) / Dot(Cross(m3, m4), m2);
  if (!(k2 > 0) || !(k3 > 0) || !(k2 + k3 - 1 > 0) || !std::isfinite(k2 + k3)) {
    return std::nullopt;
  }
  // The rectangle's edge directions through the camera, up to scale; their
  // last components vanish when the matching vanishing point is at infinity.
  const Vec3 n2{k2 * m2.x - m1.x, k2 * m2.y - m1.y, k2 - 1};
  const Vec3 n3{k3 * m3.x - m1.x, k3 * m3.y - m1.y, k3 - 1};
  // The edges are perpendicular in space.
  const double f2 = -(n2.x * n3.x + n2.y * n3.y) / (n2.z * n3.z);
  if (!(f2 > 0) || !std::isfinite(f2)) return std::nullopt;
  const double width2 = n2.x * n2.x + n2.y * n2.y + f2 * n2.z * n2.z;
  const double height2 = n3.x * n3.x + n3.y * n3.y + f2 * n3.z * n3.z;
  const double aspect = std::sqrt(width2 / height2);
  if (!(aspect > 0) || !std::isfinite(aspect)) return std::nullopt;
  return CameraFit{f2, aspect};
}

double Distance(PointF a, PointF b) { return std::hypot(b.x - a.x, b.y - a.y); }

// How far two sides are from parallel, in pixels: the angle between them
// times their combined length, which is how far a corner would have to move
// to make them parallel.
double PixelsFromParallel(PointF a0, PointF a1, PointF b0, PointF b1) {
  const double ax = a1.x - a0.x, ay = a1.y - a0.y, bx = b1.x - b0.x, by = b1.y - b0.y;
  const double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
  return std::abs(ax * by - ay * bx) / std::hypot(la, lb);
}

// Why the camera model was given up on, in the user's terms where the sides
// explain it.
std::string Reason(const Quad& quad, const char* otherwise) {
  const auto& p = quad.p;
  const bool across = PixelsFromParallel(p[0], p[1], p[3], p[2]) < kParallelPixels;
  const bool down = PixelsFromParallel(p[0], p[3], p[1], p[2]) < kParallelPixels;
  if (across && down) return "seen head-on: the sides look parallel";
  if (across || down) return "one pair of sides looks parallel";
  return otherwise;
}

}  // namespace

AspectEstimate EstimateAspect(const Quad& quad, double picture_width, double picture_height) {
  const auto& p = quad.p;
  double sides = (Distance(p[0], p[1]) + Distance(p[3], p[2])) /
                 (Distance(p[0], p[3]) + Distance(p[1], p[2]));
  // Corners that are not numbers or have no length between them.
  if (!(sides > 0) || !std::isfinite(sides)) sides = 1;
  const auto fall_back = [&](std::string why) {
    return AspectEstimate{sides, true, std::move(why), std::nullopt};
  };
  if (auto unusable = CheckQuad(quad)) return fall_back(std::move(*unusable));
  if (!(picture_width > 0) || !(picture_height > 0) || !std::isfinite(picture_width) ||
      !std::isfinite(picture_height)) {
    return fall_back("picture size unknown");
  }

  // Centred on the principal point and in picture diagonals, so the sums stay
  // near 1 whatever the picture's size.
  const double diagonal = std::hypot(picture_width, picture_height);
  std::array<PointF, 4> centred;
  for (int i = 0; i < 4; ++i) {
    centred[i] = {(p[i].x - picture_width / 2) / diagonal, (p[i].y - picture_height / 2) / diagonal};
  }
  const auto found = FitCamera(centred);
  if (!found) return fall_back(Reason(quad, "no camera fits the corners"));
  const CameraFit& fit = *found;
  const double focal = std::sqrt(fit.focal_squared);
  if (focal < kMinFocal || focal > kMaxFocal) {
    return fall_back(Reason(quad, "focal length beyond any lens"));
  }

  // Spreads under the marking noise, from central differences over each of
  // the eight coordinates (the fit is smooth wherever it is kept).
  const double step = 1e-3 / diagonal;  // a thousandth of a pixel
  double aspect_variance = 0, focal_variance = 0;
  for (int i = 0; i < 8; ++i) {
    std::array<PointF, 4> up = centred, down = centred;
    (i % 2 ? up[i / 2].y : up[i / 2].x) += step;
    (i % 2 ? down[i / 2].y : down[i / 2].x) -= step;
    const auto a = FitCamera(up), b = FitCamera(down);
    if (!a || !b) return fall_back(Reason(quad, "too little perspective to measure"));
    // Per picture pixel: the step is a thousandth of one.
    const double d_aspect = std::log(a->aspect / b->aspect) / 2e-3;
    const double d_focal = std::log(a->focal_squared / b->focal_squared) / 4e-3;
    aspect_variance += d_aspect * d_aspect;
    focal_variance += d_focal * d_focal;
  }
  const double aspect_spread = kCornerNoise * std::sqrt(aspect_variance);
  const double focal_spread = kCornerNoise * std::sqrt(focal_variance);
  const double departure = std::abs(std::log(sides / fit.aspect));
  // The departure squared averages the side ratio's error squared plus the
  // estimate's variance, so the estimate is the closer of the two where the
  // departure squared exceeds twice that variance.
  const bool closer = departure > kAgreement && departure > std::sqrt(2.0) * aspect_spread;
  const bool well_conditioned = focal_spread <= kFocalSpread && aspect_spread <= kAspectSpread;
  if (!closer && !well_conditioned) {
    return fall_back(focal_spread <= kFocalSpread ? "the sides agree with the camera model"
                                                  : Reason(quad, "too little perspective to measure"));
  }
  AspectEstimate estimate{fit.aspect, false, "", std::nullopt};
  if (focal_spread <= kFocalSpread) estimate.focal_length = focal * diagonal;
  return estimate;
}

OutputSize LargestUsefulSize(const Quad& quad, double aspect) {
  constexpr OutputSize kSmallest{1, 1};
  if (!(aspect > 0) || !std::isfinite(aspect)) return kSmallest;
  const auto unit = Homography::RectangleToQuad(1, 1, quad);
  if (!unit) return kSmallest;
  // det J = det(H) / w^3 with w the denominator, affine over the output, so
  // |det J| is least where |w| is greatest: at a corner. The W x H mapping
  // divides det(H) by W H and leaves w at the corners alone, so W H may be
  // at most the unit square's least |det J|: the picture area an output unit
  // covers where the quad is most squeezed.
  const auto& h = unit->coefficients();
  const double det = h[0] * (h[4] * h[8] - h[5] * h[7]) - h[1] * (h[3] * h[8] - h[5] * h[6]) +
                     h[2] * (h[3] * h[7] - h[4] * h[6]);
  const double largest_w = std::max({std::abs(h[8]), std::abs(h[6] + h[8]),
                                     std::abs(h[6] + h[7] + h[8]), std::abs(h[7] + h[8])});
  // Rounding in the coefficients must not cost an exact fit its last row.
  const double area = std::abs(det) / (largest_w * largest_w * largest_w) * (1 + 1e-12);

  // Sizes by their shorter side s, the longer one rounded from s.
  const bool wide = aspect >= 1;
  const double stretch = wide ? aspect : 1 / aspect;
  constexpr double kMax = kMaxOutputSide;
  const auto longer = [&](double s) { return std::round(s * stretch); };
  const auto fits = [&](double s) { return longer(s) <= kMax && s * longer(s) <= area; };
  double s = std::clamp(std::floor(std::min(std::sqrt(area / stretch), (kMax + 0.5) / stretch)),
                        1.0, kMax);
  // The rounding of the longer side can move the bound by a step.
  while (s > 1 && !fits(s)) --s;
  while (fits(s + 1)) ++s;
  const auto shorter_side = static_cast<std::int32_t>(s);
  const auto longer_side = static_cast<std::int32_t>(std::clamp(longer(s), 1.0, kMax));
  return wide ? OutputSize{longer_side, shorter_side} : OutputSize{shorter_side, longer_side};
}

}  // namespace texcut
