#pragma once
// The even-light benchmark: lit cases made as albedo x known light in linear
// light, texcut's even light and its peers on them, and the metrics.

#include <string>
#include <vector>

#include "finish/plane.h"
#include "finish/texture.h"

namespace texcut::bench {

struct LitCase {
  std::string name;
  LinearTexture albedo;  // the truth
  LinearTexture lit;     // albedo x light, kept in floats (no 8-bit steps)
};

// A binary PPM (P6, 8-bit) in linear light; throws on anything else.
LinearTexture ReadPpm(const std::string& path);

// The cases for one albedo: gradient, vignette, soft shadow, hard shadow,
// colour cast, and a stain (in the albedo) under a gradient.
std::vector<LitCase> MakeCases(const std::string& texture_name, const LinearTexture& albedo);

// Peers, each at the light scale `scale` in pixels.
LinearTexture DivideByBlur(const LinearTexture& in, int scale);
LinearTexture MultiScaleRetinex(const LinearTexture& in, int scale);
LinearTexture PolynomialLogFit(const LinearTexture& in);

// A Gaussian of `sigma` as three box passes, the windows cut at the borders.
Plane Blur(const Plane& in, double sigma);
Plane Channel(const LinearTexture& t, int c);

struct Scores {
  double si_mse;    // per channel least-squares scale, error over the albedo's energy
  double lf_log;    // RMS of the low-passed log error (mean taken out), per channel
  double lmse;      // the scale-invariant error over local windows
  double detail;    // fine-detail contrast of the result over the albedo's
};
Scores Score(const LinearTexture& albedo, const LinearTexture& result);

}  // namespace texcut::bench
