#include "finish/tile_blend.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "base/parallel.h"
#include "finish/tile_fft.h"

namespace texcut {

namespace {

// Below this, linear light is taken as this: the logarithm of black is no
// value to even out (1e-4 is well under the first sRGB step, 3e-4).
constexpr float kFloor = 1e-4f;

// The band: offsets u from `first` to `first + across`, every row.
struct Band {
  std::int32_t first;
  std::int32_t across;
  std::int32_t rows;
  std::size_t Index(std::int32_t u, std::int32_t y) const {
    return static_cast<std::size_t>(y) * across + (u - first);
  }
};

// The divergence of the gradient change the cuts ask for, in the logarithm
// of linear light: for each pair of neighbours from different layers, the
// mean of both layers' own step between them in place of the step the cut
// makes.
void CutDivergence(const LinearTexture& texture, const WrapPlan& plan, const Band& band, bool periodic_rows,
                   int channel, float* divergence) {
  const float* plane = texture.plane(channel);
  const std::int32_t w = texture.width();
  auto value = [&](int layer, std::int32_t u, std::int32_t y) {
    return std::log(std::max(plane[static_cast<std::size_t>(y) * w + plan.SourceColumn(layer, u)], kFloor));
  };
  auto edge = [&](std::int32_t u0, std::int32_t y0, std::int32_t u1, std::int32_t y1) {
    const int a = plan.Layer(u0, y0);
    const int b = plan.Layer(u1, y1);
    if (a == b) return;
    const float own_a = value(a, u1, y1) - value(a, u0, y0);
    const float own_b = value(b, u1, y1) - value(b, u0, y0);
    const float made = value(b, u1, y1) - value(a, u0, y0);
    const float change = 0.5f * (own_a + own_b) - made;
    divergence[band.Index(u0, y0)] += change;
    divergence[band.Index(u1, y1)] -= change;
  };
  const std::int32_t rows = band.rows;
  // Only the overlaps hold pairs from two layers.
  for (std::int32_t y = 0; y < rows; ++y) {
    const std::int32_t ny = y + 1 < rows ? y + 1 : (periodic_rows ? 0 : -1);
    for (std::int32_t u = 0; u + 1 < plan.patch_width; ++u) {
      edge(u, y, u + 1, y);
      if (ny >= 0) edge(u, y, u, ny);
    }
  }
}

}  // namespace

void BlendWrap(const LinearTexture& texture, const WrapPlan& plan, std::int32_t margin, bool periodic_rows,
               LinearTexture& circle) {
  margin = std::max<std::int32_t>(0, std::min(margin, (plan.length - plan.patch_width) / 2));
  const Band band{-margin, plan.patch_width + 2 * margin, plan.height};
  const std::size_t count = static_cast<std::size_t>(band.across) * band.rows;
  // Zero outside the band across it (a sine transform); along it a cosine
  // transform for rows that end, a real Fourier transform for rows that wrap.
  const fftwf_r2r_kind along_forward = periodic_rows ? FFTW_R2HC : FFTW_REDFT10;
  const fftwf_r2r_kind along_back = periodic_rows ? FFTW_HC2R : FFTW_REDFT01;
  FftBuffer<float> probe(count);
  if (!probe) throw std::bad_alloc();
  const FftPlan forward([&] {
    return fftwf_plan_r2r_2d(band.rows, band.across, probe.get(), probe.get(), along_forward, FFTW_RODFT00,
                             FFTW_ESTIMATE);
  });
  const FftPlan backward([&] {
    return fftwf_plan_r2r_2d(band.rows, band.across, probe.get(), probe.get(), along_back, FFTW_RODFT00,
                             FFTW_ESTIMATE);
  });
  if (!forward.valid() || !backward.valid()) throw std::bad_alloc();

  // The discrete Laplacian's eigenvalues in those transforms, and their
  // scale (each pair of transforms multiplies by it).
  std::vector<double> across_value(band.across);
  for (std::int32_t a = 0; a < band.across; ++a)
    across_value[a] = 2 * std::cos(std::numbers::pi * (a + 1) / (band.across + 1)) - 2;
  std::vector<double> along_value(band.rows);
  for (std::int32_t j = 0; j < band.rows; ++j) {
    const double k = periodic_rows ? std::min(j, band.rows - j) * 2.0 : j;
    along_value[j] = 2 * std::cos(std::numbers::pi * k / band.rows) - 2;
  }
  const double scale = 2.0 * (band.across + 1) * (periodic_rows ? band.rows : 2.0 * band.rows);

  ParallelRange(3, 2, [&](std::int64_t begin, std::int64_t end) {
    for (int c = static_cast<int>(begin); c < end; ++c) {
      FftBuffer<float> data(count);
      if (!data) throw std::bad_alloc();
      float* d = data.get();
      std::fill(d, d + count, 0.0f);
      CutDivergence(texture, plan, band, periodic_rows, c, d);
      fftwf_execute_r2r(forward.get(), d, d);
      for (std::int32_t j = 0; j < band.rows; ++j)
        for (std::int32_t a = 0; a < band.across; ++a) {
          float& v = d[static_cast<std::size_t>(j) * band.across + a];
          v = static_cast<float>(v / ((across_value[a] + along_value[j]) * scale));
        }
      fftwf_execute_r2r(backward.get(), d, d);
      for (std::int32_t y = 0; y < band.rows; ++y) {
        float* row = circle.row(c, y);
        for (std::int32_t u = band.first; u < band.first + band.across; ++u)
          row[plan.CircleColumn(u)] *= std::exp(d[band.Index(u, y)]);
      }
    }
  });
}

}  // namespace texcut
