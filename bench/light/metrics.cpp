#include <algorithm>
#include <cmath>

#include "bench/light/light.h"

namespace texcut::bench {

namespace {

constexpr float kFloor = 1e-3f;

// Sum over the window of |a - s e|^2 with the best s, and of |a|^2.
void ScaledError(const LinearTexture& a, const LinearTexture& e, int c, int x0, int y0, int x1, int y1,
                 double& error, double& energy) {
  double ae = 0, ee = 0, aa = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const double av = a.at(c, x, y), ev = e.at(c, x, y);
      ae += av * ev;
      ee += ev * ev;
      aa += av * av;
    }
  const double s = ee > 0 ? ae / ee : 0;
  error += aa - 2 * s * ae + s * s * ee;
  energy += aa;
}

Plane LogLuma(const LinearTexture& t) {
  Plane p(t.width(), t.height());
  for (int y = 0; y < t.height(); ++y)
    for (int x = 0; x < t.width(); ++x)
      p.at(x, y) = std::log(std::max(0.2126f * t.at(0, x, y) + 0.7152f * t.at(1, x, y) +
                                         0.0722f * t.at(2, x, y), kFloor));
  return p;
}

double StdOf(const std::vector<float>& v) {
  double m = 0, q = 0;
  for (float x : v) m += x;
  m /= static_cast<double>(v.size());
  for (float x : v) q += (x - m) * (x - m);
  return std::sqrt(q / static_cast<double>(v.size()));
}

}  // namespace

Scores Score(const LinearTexture& a, const LinearTexture& e) {
  Scores s{};
  const int w = a.width(), h = a.height();
  double error = 0, energy = 0;
  for (int c = 0; c < 3; ++c) ScaledError(a, e, c, 0, 0, w, h, error, energy);
  s.si_mse = error / energy;

  // Windows a tenth of the side, half overlapping (Grosse et al.'s LMSE).
  const int k = std::max(8, std::min(w, h) / 10);
  double local = 0, local_energy = 0;
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y + k <= h; y += k / 2)
      for (int x = 0; x + k <= w; x += k / 2) ScaledError(a, e, c, x, y, x + k, y + k, local, local_energy);
  s.lmse = local / local_energy;

  // The log error's low frequencies: blurred at a sixteenth of the side.
  double lf = 0;
  for (int c = 0; c < 3; ++c) {
    Plane d(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        d.at(x, y) = std::log(std::max(e.at(c, x, y), kFloor)) - std::log(std::max(a.at(c, x, y), kFloor));
    const Plane low = Blur(d, std::min(w, h) / 16.0);
    double m = 0, q = 0;
    for (float v : low.values) m += v;
    m /= static_cast<double>(low.values.size());
    for (float v : low.values) q += (v - m) * (v - m);
    lf += q / static_cast<double>(low.values.size());
  }
  s.lf_log = std::sqrt(lf / 3);

  // Fine detail: log luminance less its blur at 2 px, its spread.
  const auto detail = [](const LinearTexture& t) {
    Plane l = LogLuma(t);
    const Plane b = Blur(l, 2.0);
    for (std::size_t i = 0; i < l.values.size(); ++i) l.values[i] -= b.values[i];
    return StdOf(l.values);
  };
  s.detail = detail(e) / detail(a);
  return s;
}

}  // namespace texcut::bench
