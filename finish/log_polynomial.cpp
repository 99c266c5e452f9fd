#include "finish/log_polynomial.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <Eigen/Dense>

namespace texcut {

namespace {

constexpr int kMaxTerms = 6;
constexpr int kRounds = 6;
// Tukey's constant for 95 % efficiency, on a residual scaled by its MAD.
constexpr double kTukey = 4.685;
// The residual, in log light, that a cue's multiple of one is worth (see
// FitRobust).
constexpr double kCuePrior = 0.05;

std::array<double, kMaxTerms> Terms(std::int32_t x, std::int32_t y, const Plane& p) {
  const double u = p.width > 1 ? 2.0 * x / (p.width - 1) - 1 : 0;
  const double v = p.height > 1 ? 2.0 * y / (p.height - 1) - 1 : 0;
  return {1, u, v, u * u, u * v, v * v};
}

}  // namespace

namespace {

Plane FitRobust(const Plane& values, int kSurface, const std::vector<Plane>& cues, Plane* explained) {
  const std::size_t n = values.values.size();
  const int kTerms = kSurface + static_cast<int>(cues.size());
  // The surface's terms, then the cues' values, at cell (x, y).
  const auto terms = [&](std::int32_t x, std::int32_t y) {
    Eigen::VectorXd t(kTerms);
    const auto s = Terms(x, y, values);
    for (int k = 0; k < kSurface; ++k) t[k] = s[k];
    for (std::size_t k = 0; k < cues.size(); ++k) t[kSurface + static_cast<int>(k)] = cues[k].at(x, y);
    return t;
  };
  std::vector<double> weight(n, 1.0), residual(n);
  Eigen::VectorXd c = Eigen::VectorXd::Zero(kTerms);
  for (int round = 0; round < kRounds; ++round) {
    Eigen::MatrixXd normal = Eigen::MatrixXd::Zero(kTerms, kTerms);
    Eigen::VectorXd rhs = Eigen::VectorXd::Zero(kTerms);
    for (std::int32_t y = 0; y < values.height; ++y) {
      for (std::int32_t x = 0; x < values.width; ++x) {
        const double w = weight[static_cast<std::size_t>(y) * values.width + x];
        if (w == 0) continue;
        const Eigen::VectorXd row = terms(x, y);
        normal.noalias() += w * row * row.transpose();
        rhs.noalias() += w * values.at(x, y) * row;
      }
    }
    // A tiny ridge keeps a plane of one row or column (no y terms) solvable.
    normal.diagonal().array() += 1e-9 * (normal.trace() + 1);
    // A cue's multiple is held near nought unless it earns its keep: one
    // costs as much as a residual of kCuePrior in every cell. Without it a
    // cue that barely varies, or varies along the surface's own terms,
    // takes a light's gradient for the colour's with a huge multiple.
    const double cells = normal(0, 0);
    for (int k = kSurface; k < kTerms; ++k) normal(k, k) += cells * kCuePrior * kCuePrior;
    c = normal.ldlt().solve(rhs);
    for (std::int32_t y = 0; y < values.height; ++y) {
      for (std::int32_t x = 0; x < values.width; ++x) {
        const double fit = c.dot(terms(x, y));
        residual[static_cast<std::size_t>(y) * values.width + x] = values.at(x, y) - fit;
      }
    }
    std::vector<double> spread(residual.size());
    for (std::size_t i = 0; i < n; ++i) spread[i] = std::abs(residual[i]);
    std::nth_element(spread.begin(), spread.begin() + n / 2, spread.end());
    // The MAD of a texture's own detail, kept from nought so that a plane
    // the surface fits exactly keeps its weights.
    const double scale = std::max(1.4826 * spread[n / 2], 1e-3) * kTukey;
    for (std::size_t i = 0; i < n; ++i) {
      const double r = residual[i] / scale;
      weight[i] = std::abs(r) < 1 ? (1 - r * r) * (1 - r * r) : 0;
    }
  }
  Plane fit(values.width, values.height);
  if (explained != nullptr) *explained = Plane(values.width, values.height);
  for (std::int32_t y = 0; y < values.height; ++y) {
    for (std::int32_t x = 0; x < values.width; ++x) {
      const Eigen::VectorXd t = terms(x, y);
      fit.at(x, y) = static_cast<float>(c.head(kSurface).dot(t.head(kSurface)));
      if (explained != nullptr) explained->at(x, y) = static_cast<float>(c.tail(kTerms - kSurface).dot(t.tail(kTerms - kSurface)));
    }
  }
  return fit;
}

}  // namespace

Plane FitRobustQuadratic(const Plane& values) { return FitRobust(values, 6, {}, nullptr); }
Plane FitRobustPlane(const Plane& values) { return FitRobust(values, 3, {}, nullptr); }
Plane FitRobustQuadratic(const Plane& values, const std::vector<Plane>& cues, Plane& explained) {
  return FitRobust(values, 6, cues, &explained);
}

}  // namespace texcut
