/*
 * Provides the simple methods that the benchmark sets beside texcut, and the blur that two of them
 * share with the metrics. Those two take a blur of each channel as its light and divide it out, at
 * one scale or averaged over three. The last fits one smooth surface to log luminance and divides
 * all channels by it.
 */
#include <cmath>

#include <Eigen/Dense>

#include "bench/light/light.h"
#include "finish/box_filter.h"

namespace texcut::bench {

Plane Channel(const LinearTexture& t, int c) {
  Plane p(t.width(), t.height());
  for (std::int32_t y = 0; y < t.height(); ++y)
    for (std::int32_t x = 0; x < t.width(); ++x) p.at(x, y) = t.at(c, x, y);
  return p;
}

// With w = 2 radius + 1, sigma 2 gives w = sqrt(17) = 4.12 and a radius of 1.56, rounded to 2. The
// radius is at least 1, so even a tiny sigma blurs.
Plane Blur(const Plane& in, double sigma) {
  // Three boxes of width w have the variance 3 (w^2 - 1) / 12 = sigma^2.
  const int radius = std::max(1, static_cast<int>(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2)));
  return BoxMean(BoxMean(BoxMean(in, radius), radius), radius);
}

namespace {

constexpr float kFloor = 1e-4f;

}  // namespace

// Multiplying by the blur's mean brings the channel back to its level, so a constant tint
// survives.
LinearTexture DivideByBlur(const LinearTexture& in, int scale) {
  LinearTexture out = in;
  for (int c = 0; c < 3; ++c) {
    const Plane p = Channel(in, c);
    const Plane b = Blur(p, scale / 2.0);
    double mean = 0;
    for (float v : b.values) mean += v;
    mean /= static_cast<double>(b.values.size());
    for (std::int32_t y = 0; y < in.height(); ++y)
      for (std::int32_t x = 0; x < in.width(); ++x)
        out.at(c, x, y) = static_cast<float>(in.at(c, x, y) * mean / std::max(b.at(x, y), kFloor));
  }
  return out;
}

// The exp of the averaged log ratios is the geometric mean of pixel over blur. No level is
// restored: a uniform channel comes out as 1.
LinearTexture MultiScaleRetinex(const LinearTexture& in, int scale) {
  // Jobson, Rahman and Woodell's three scales, set by the light scale.
  const double sigmas[3] = {scale / 8.0, scale / 2.0, 2.0 * scale};
  LinearTexture out = in;
  for (int c = 0; c < 3; ++c) {
    Plane p = Channel(in, c);
    Plane log_p = p;
    for (float& v : log_p.values) v = std::log(std::max(v, kFloor));
    Plane sum(p.width, p.height);
    for (double s : sigmas) {
      Plane b = Blur(p, s);
      for (std::size_t i = 0; i < sum.values.size(); ++i)
        sum.values[i] += (log_p.values[i] - std::log(std::max(b.values[i], kFloor))) / 3;
    }
    for (std::int32_t y = 0; y < in.height(); ++y)
      for (std::int32_t x = 0; x < in.width(); ++x) out.at(c, x, y) = std::exp(sum.at(x, y));
  }
  return out;
}

LinearTexture PolynomialLogFit(const LinearTexture& in) {
  // A cubic in x and y, fitted by least squares to log luminance.
  const int w = in.width(), h = in.height();
  // Places map to -1..1, which keeps the cubes in the range of the lower powers. Both sides must
  // exceed one pixel, as w - 1 and h - 1 divide.
  const auto terms = [&](int x, int y) {
    const double u = 2.0 * x / (w - 1) - 1, v = 2.0 * y / (h - 1) - 1;
    Eigen::Matrix<double, 10, 1> t;
    t << 1, u, v, u * u, u * v, v * v, u * u * u, u * u * v, u * v * v, v * v * v;
    return t;
  };
  Eigen::Matrix<double, 10, 10> normal = Eigen::Matrix<double, 10, 10>::Zero();
  Eigen::Matrix<double, 10, 1> rhs = Eigen::Matrix<double, 10, 1>::Zero();
  std::vector<double> log_y(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double l = 0.2126 * in.at(0, x, y) + 0.7152 * in.at(1, x, y) + 0.0722 * in.at(2, x, y);
      const double ly = std::log(std::max(l, 1e-4));
      log_y[static_cast<std::size_t>(y) * w + x] = ly;
      const auto t = terms(x, y);
      normal.noalias() += t * t.transpose();
      rhs.noalias() += ly * t;
    }
  const Eigen::Matrix<double, 10, 1> c = normal.ldlt().solve(rhs);
  LinearTexture out = in;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // One factor for all three channels keeps their ratios, and with them any colour cast.
      const double k = std::exp(-c.dot(terms(x, y)));
      for (int ch = 0; ch < 3; ++ch) out.at(ch, x, y) = static_cast<float>(in.at(ch, x, y) * k);
    }
  return out;
}

}  // namespace texcut::bench
