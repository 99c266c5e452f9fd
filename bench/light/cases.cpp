#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "bench/light/light.h"

namespace texcut::bench {

LinearTexture ReadPpm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, max = 0;
  in >> magic >> w >> h >> max;
  in.get();
  if (magic != "P6" || w <= 0 || h <= 0 || max != 255) throw std::runtime_error("not an 8-bit PPM: " + path);
  LinearTexture t(w, h);
  std::vector<unsigned char> row(static_cast<std::size_t>(w) * 3);
  for (int y = 0; y < h; ++y) {
    in.read(reinterpret_cast<char*>(row.data()), static_cast<std::streamsize>(row.size()));
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) t.at(c, x, y) = SrgbToLinear(row[x * 3 + c]);
  }
  if (!in) throw std::runtime_error("short PPM: " + path);
  return t;
}

namespace {

// albedo x light per channel, in floats: the method measured, not the
// 8-bit steps of a dark shadow.
LinearTexture Light(const LinearTexture& albedo, double (*light)(double u, double v, int c)) {
  LinearTexture lit(albedo.width(), albedo.height());
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < albedo.height(); ++y)
      for (int x = 0; x < albedo.width(); ++x) {
        const double u = (x + 0.5) / albedo.width(), v = (y + 0.5) / albedo.height();
        lit.at(c, x, y) = static_cast<float>(albedo.at(c, x, y) * light(u, v, c));
      }
  return lit;
}

double Smooth(double e0, double e1, double x) {
  const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3 - 2 * t);
}

double Gradient(double u, double v, int) { return std::exp(std::log(0.25) * (0.6 * u + 0.4 * v)); }
double Vignette(double u, double v, int) {
  const double r2 = ((u - 0.5) * (u - 0.5) + (v - 0.5) * (v - 0.5)) / 0.5;
  const double c = 1 / (1 + 0.8 * r2);
  return c * c;  // cos^4 of a wide lens, 0.31 in the corners
}
double SoftShadow(double u, double v, int) {
  const double d2 = (u - 0.35) * (u - 0.35) + (v - 0.6) * (v - 0.6);
  return 1 - 0.65 * std::exp(-d2 / (2 * 0.18 * 0.18));
}
double HardShadow(double u, double v, int) {
  // A straight edge across the texture, a pixel's penumbra at 512.
  const double d = (u * 0.8 + v * 0.6 - 0.75) * 512;
  return 1 - 0.65 * (1 - Smooth(-1, 1, d));
}
double ColourCast(double u, double v, int c) {
  // Warm sun on the left, blue sky light on the right, dimmer downwards.
  const double k[3][2] = {{1.0, 0.55}, {0.9, 0.8}, {0.5, 1.0}};
  return (k[c][0] + (k[c][1] - k[c][0]) * u) * (1 - 0.3 * v);
}

}  // namespace

std::vector<LitCase> MakeCases(const std::string& name, const LinearTexture& albedo) {
  std::vector<LitCase> cases;
  const auto add = [&](const char* what, const LinearTexture& truth, double (*light)(double, double, int)) {
    cases.push_back({name + "/" + what, truth, Light(truth, light)});
  };
  add("gradient", albedo, Gradient);
  add("vignette", albedo, Vignette);
  add("soft-shadow", albedo, SoftShadow);
  add("hard-shadow", albedo, HardShadow);
  add("colour-cast", albedo, ColourCast);
  // A dark stain, a tenth of the side across with a soft rim, is the
  // surface's own: the truth keeps it.
  LinearTexture stained = albedo;
  for (int y = 0; y < albedo.height(); ++y)
    for (int x = 0; x < albedo.width(); ++x) {
      const double u = (x + 0.5) / albedo.width() - 0.62, v = (y + 0.5) / albedo.height() - 0.4;
      const double k = 1 - 0.55 * (1 - Smooth(0.04, 0.06, std::sqrt(u * u + v * v)));
      for (int c = 0; c < 3; ++c) stained.at(c, x, y) = static_cast<float>(albedo.at(c, x, y) * k);
    }
  add("stain+gradient", stained, Gradient);
  return cases;
}

}  // namespace texcut::bench
