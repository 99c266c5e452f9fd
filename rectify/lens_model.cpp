/*
 * Turns points between the picture a lens makes and the one a pinhole camera would have made,
 * using only their distance from the frame's centre. The constructor first finds how far out the
 * model keeps growing, and the radius conversions and point mappings then rely on those two
 * limits. The polynomial models are evaluated directly from undistorted to distorted and solved
 * numerically for the way back; the division model is the reverse. Corners and edges are handled
 * on top of the point mappings, with failure passed up as an empty optional.
 */
#include "rectify/lens_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace texcut {

namespace {

// How far out the domain is looked for: ten times half the shorter side is
// further than any corner of any picture a rectilinear lens makes.
constexpr double kFarthest = 10;
constexpr double kScanStep = 1e-3;

// The first radius in (0, kFarthest] where `grows` stops holding, by a scan
// and then bisection; infinity when it holds all the way.
template <typename Grows>
double FirstFold(Grows grows) {
  // Growth can fail at the centre already: poly3 with k1 = 1 has scale 0 there, so its domain
  // shrinks to radius 0.
  if (!grows(0.0)) return 0;
  double previous = 0;
  for (double r = kScanStep; r <= kFarthest; r += kScanStep) {
    if (!grows(r)) {
      double lo = previous, hi = r;
      for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2;
        (grows(mid) ? lo : hi) = mid;
      }
      // `lo` is the side where `grows` was seen to hold, so the limit itself still belongs to the
      // domain.
      return lo;
    }
    previous = r;
  }
  return INFINITY;
}

// Solves f(x) = target for x in [0, limit], f growing there with
// derivative df: Newton's steps kept inside a bracket that bisection
// narrows where they would leave it. Nothing when the target lies beyond
// f's reach or the answer found does not give it back.
template <typename F, typename DF>
std::optional<double> SolveGrowing(F f, DF df, double target, double limit) {
  // Written as a negated comparison so that NaN is refused along with negative targets.
  if (!(target >= 0) || !std::isfinite(target)) return std::nullopt;
  if (target == 0) return 0.0;
  double lo = 0, hi = limit;
  if (!std::isfinite(hi)) {
    // With no finite limit an upper end is sought by doubling: for f(x) = x and target 3, `hi`
    // goes 1, 2, 4.
    hi = 1;
    while (f(hi) < target) {
      hi *= 2;
      if (hi > 1e6) return std::nullopt;
    }
  } else if (f(hi) < target) {
    return std::nullopt;
  }
  double x = std::min(target, hi);
  for (int i = 0; i < 100; ++i) {
    const double fx = f(x) - target;
    // An exact hit must stop here: otherwise `hi` would become x, the zero Newton step would fail
    // the strict bracket test, and bisection would move off the root.
    if (fx == 0) break;
    (fx < 0 ? lo : hi) = x;
    const double d = df(x);
    double next = x - fx / d;
    // A zero derivative gives an infinite or NaN step, which also ends up in this bisection.
    if (!(next > lo && next < hi) || !std::isfinite(next)) next = (lo + hi) / 2;
    if (std::abs(next - x) <= 1e-15 * std::max(1.0, x)) {
      x = next;
      break;
    }
    x = next;
  }
  // The loop may also end by running out of steps, so the residual decides whether x counts as an
  // answer.
  if (!(std::abs(f(x) - target) <= 1e-10 * std::max(1.0, target))) return std::nullopt;
  return x;
}

// The division model's undistortion, r_u = r_d / q(r_d), and its derivative.
struct Division {
  double k1, k2;
  double Q(double rd) const { const double s = rd * rd; return 1 + k1 * s + k2 * s * s; }
  double U(double rd) const { return rd / Q(rd); }
  double DU(double rd) const {
    // dq is the derivative of Q. For k1 = 0.1, k2 = 0 and rd = 1, q = 1.1 and dq = 0.2, so the
    // slope is 0.9 / 1.21 = 0.744.
    const double q = Q(rd), dq = 2 * k1 * rd + 4 * k2 * rd * rd * rd;
    return (q - rd * dq) / (q * q);
  }
};

std::string Number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", v);
  return text;
}

}  // namespace

const char* LensModelName(LensModelKind kind) {
  switch (kind) {
    case LensModelKind::kPoly3: return "poly3";
    case LensModelKind::kPoly5: return "poly5";
    case LensModelKind::kPtlens: return "ptlens";
    case LensModelKind::kDivision: return "division";
  }
  return "poly3";
}

// Counts the leading entries of RadialModel::k that the model reads.
int LensModelTerms(LensModelKind kind) {
  switch (kind) {
    case LensModelKind::kPoly3: return 1;
    case LensModelKind::kPoly5: return 2;
    case LensModelKind::kPtlens: return 3;
    case LensModelKind::kDivision: return 2;
  }
  return 1;
}

std::optional<LensModelKind> LensModelFromName(const std::string& name) {
  // A new kind has to be added to this list as well as to LensModelName, or its name will not be
  // recognised.
  for (LensModelKind k : {LensModelKind::kPoly3, LensModelKind::kPoly5, LensModelKind::kPtlens,
                          LensModelKind::kDivision}) {
    if (name == LensModelName(k)) return k;
  }
  return std::nullopt;
}

LensFrame LensfunFrame(double width, double height, double calibration_aspect, double crop_ratio) {
  const double longer = std::max(width, height), shorter = std::min(width, height);
  const double aspect = calibration_aspect > 0 ? calibration_aspect : longer / shorter;
  // A 3001 x 2001 picture with aspect 1.5 gives hypot(3000, 2000) / (2 hypot(1.5, 1)) = 1000
  // pixels per unit. Taking longer over shorter makes portrait and landscape agree.
  const double unit = std::hypot(width - 1, height - 1) / (2 * std::hypot(aspect, 1.0));
  return {PointF{width / 2, height / 2}, unit * (crop_ratio > 0 ? crop_ratio : 1)};
}

LensDistortion::LensDistortion(RadialModel model, LensFrame frame)
    : model_(model), frame_(frame) {
  if (model_.kind == LensModelKind::kDivision) {
    const Division div{model_.k[0], model_.k[1]};
    // Q needs its own test: for k1 = -0.1, k2 = 0 it reaches zero at rd = 3.162, yet DU is
    // positive on both sides of that pole. Division is used directly because Scale would go
    // through DistortedRadius, which reads limit_u_ while it is still 0.
    limit_d_ = FirstFold([&](double rd) { return div.Q(rd) > 0 && div.DU(rd) > 0; });
    limit_u_ = std::isfinite(limit_d_) ? div.U(limit_d_) : INFINITY;
  } else {
    // The condition is the slope of ru * Scale(ru). For poly3 with k1 = -0.1 it is 1.1 - 0.3 ru^2,
    // so the limits come out at about 1.915 undistorted and 1.404 distorted.
    limit_u_ = FirstFold([&](double ru) { return Scale(ru) + ru * ScaleDerivative(ru) > 0; });
    limit_d_ = std::isfinite(limit_u_) ? limit_u_ * Scale(limit_u_) : INFINITY;
  }
}

// The polynomial cases do not check the domain, which lets the constructor call them before the
// limits are set. For poly3 and ptlens the scale is 1 at radius 1, not necessarily at the centre.
double LensDistortion::Scale(double ru) const {
  const auto& k = model_.k;
  const double s = ru * ru;
  switch (model_.kind) {
    case LensModelKind::kPoly3: return 1 - k[0] + k[0] * s;
    case LensModelKind::kPoly5: return 1 + k[0] * s + k[1] * s * s;
    case LensModelKind::kPtlens: return k[0] * s * ru + k[1] * s + k[2] * ru + 1 - k[0] - k[1] - k[2];
    case LensModelKind::kDivision: {
      if (ru == 0) return 1;
      const auto rd = DistortedRadius(ru);
      return rd ? *rd / ru : NAN;
    }
  }
  return NAN;
}

double LensDistortion::ScaleDerivative(double ru) const {
  const auto& k = model_.k;
  switch (model_.kind) {
    case LensModelKind::kPoly3: return 2 * k[0] * ru;
    case LensModelKind::kPoly5: return 2 * k[0] * ru + 4 * k[1] * ru * ru * ru;
    case LensModelKind::kPtlens: return 3 * k[0] * ru * ru + 2 * k[1] * ru + k[2];
    case LensModelKind::kDivision: {
      if (ru == 0) return 0;
      const auto rd = DistortedRadius(ru);
      if (!rd) return NAN;
      // The slope of the inverse function is 1 / DU, and the quotient rule on rd / ru then gives
      // the result. With k1 = 0.1, k2 = 0 and rd = 1, ru is 0.909, drd 1.344 and the derivative
      // 0.269.
      const double drd = 1 / Division{k[0], k[1]}.DU(*rd);
      return (drd * ru - *rd) / (ru * ru);
    }
  }
  return NAN;
}

std::optional<double> LensDistortion::DistortedRadius(double ru) const {
  if (!(ru >= 0) || !(ru <= limit_u_)) return std::nullopt;
  if (model_.kind != LensModelKind::kDivision) return ru * Scale(ru);
  const Division div{model_.k[0], model_.k[1]};
  return SolveGrowing([&](double rd) { return div.U(rd); }, [&](double rd) { return div.DU(rd); },
                      ru, limit_d_);
}

std::optional<double> LensDistortion::UndistortedRadius(double rd) const {
  if (!(rd >= 0) || !(rd <= limit_d_)) return std::nullopt;
  if (model_.kind == LensModelKind::kDivision) return Division{model_.k[0], model_.k[1]}.U(rd);
  return SolveGrowing([&](double ru) { return ru * Scale(ru); },
                      [&](double ru) { return Scale(ru) + ru * ScaleDerivative(ru); }, rd,
                      limit_u_);
}

PointF LensDistortion::Distort(PointF p) const {
  const double vx = (p.x - frame_.centre.x) / frame_.unit, vy = (p.y - frame_.centre.y) / frame_.unit;
  const double r = std::hypot(vx, vy);
  // The centre is handled apart to avoid dividing by zero. Outside the domain g is NaN, which
  // spoils both coordinates even where vx or vy is 0.
  const double g = r == 0 ? Scale(0) : [&] {
    const auto rd = DistortedRadius(r);
    return rd ? *rd / r : NAN;
  }();
  return {frame_.centre.x + vx * g * frame_.unit, frame_.centre.y + vy * g * frame_.unit};
}

// The frame's unit divides on the way in and multiplies on the way out, so it cancels and the
// normalised derivative holds in picture pixels too.
Jacobian LensDistortion::Derivative(PointF p) const {
  const double vx = (p.x - frame_.centre.x) / frame_.unit, vy = (p.y - frame_.centre.y) / frame_.unit;
  const double r = std::hypot(vx, vy);
  // D(v) = v g(|v|).
  return RadialMapDerivative(vx, vy, r, Scale(r), r == 0 ? 0 : ScaleDerivative(r));
}

std::optional<PointF> LensDistortion::Undistort(PointF p) const {
  const double vx = (p.x - frame_.centre.x) / frame_.unit, vy = (p.y - frame_.centre.y) / frame_.unit;
  const double rd = std::hypot(vx, vy);
  if (!std::isfinite(rd)) return std::nullopt;
  PointF u = p;
  if (rd == 0) {
    // The centre maps to itself under any finite scale, so the round trip below could not reveal a
    // mapping that collapses or flips there.
    const double g = Scale(0);
    if (!(g > 0)) return std::nullopt;
  } else {
    const auto ru = UndistortedRadius(rd);
    if (!ru) return std::nullopt;
    const double f = *ru / rd;
    u = {frame_.centre.x + vx * f * frame_.unit, frame_.centre.y + vy * f * frame_.unit};
  }
  // The way back must give the point again.
  const PointF back = Distort(u);
  // The tolerance grows with the coordinates: at (4000, 3000) it is 0.005 pixels.
  const double tolerance = 1e-6 * std::max(1.0, std::hypot(p.x, p.y));
  if (!(std::hypot(back.x - p.x, back.y - p.y) <= tolerance)) return std::nullopt;
  return u;
}

std::optional<Quad> UndistortQuad(const LensDistortion& lens, const Quad& clicked,
                                  std::string* why) {
  Quad q;
  for (int i = 0; i < 4; ++i) {
    const auto u = lens.Undistort(clicked.p[i]);
    if (!u) {
      // `why` may be null, and is written only on failure.
      if (why != nullptr) {
        const LensFrame& f = lens.frame();
        *why = "corner P" + std::to_string(i + 1) + " (" + Number(clicked.p[i].x) + ", " +
               Number(clicked.p[i].y) + ") lies outside the lens model's domain" +
               (std::isfinite(lens.distorted_limit())
                    ? " (it holds within " + Number(lens.distorted_limit() * f.unit) +
                          " px of the picture's centre)"
                    : "");
      }
      return std::nullopt;
    }
    q.p[i] = *u;
  }
  return q;
}

std::optional<double> EdgeBow(const LensDistortion& lens, PointF a, PointF b) {
  const auto ua = lens.Undistort(a), ub = lens.Undistort(b);
  // The ends are checked before the length, so two equal points outside the domain give nothing
  // rather than 0.
  if (!ua || !ub) return std::nullopt;
  const double dx = b.x - a.x, dy = b.y - a.y, length = std::hypot(dx, dy);
  if (!(length > 0)) return 0.0;
  constexpr int kSteps = 64;
  double bow = 0;
  for (int i = 1; i < kSteps; ++i) {
    const double t = static_cast<double>(i) / kSteps;
    const PointF p = lens.Distort({ua->x + t * (ub->x - ua->x), ua->y + t * (ub->y - ua->y)});
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
    // The cross product over the chord's length is the distance from the chord's line: for a = (0,
    // 0), b = (100, 0) and p = (50, 3) it is 300 / 100 = 3.
    bow = std::max(bow, std::abs((p.x - a.x) * dy - (p.y - a.y) * dx) / length);
  }
  return bow;
}

}  // namespace texcut
