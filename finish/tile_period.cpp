#include "finish/tile_period.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/parallel.h"
#include "finish/tile_fft.h"

namespace texcut {

namespace {

// The autocorrelation is taken on a copy of at most this many pixels a
// side: periods are found there and refined at full resolution.
constexpr std::int32_t kCoarseSide = 512;
// A peak counts as a period when the detail correlates at least this well
// with itself one period on, and dips by at least kPeakDip on the way from
// half the period (photographed brick and tiles vary: their peaks are low).
constexpr double kMinPeak = 0.08;
constexpr double kPeakDip = 0.06;
constexpr double kMinLongPeak = 0.3;
// The shortest period taken, in full-resolution pixels: finer repetition
// is grain, not structure.
constexpr double kMinPeriod = 8;
// The longest period looked for, as a fraction of the side.
constexpr double kLongestLag = 0.6;
// The most periods kept per axis: the fundamental and the strongest others.
constexpr std::size_t kMostPeriods = 4;

// A plane of floats, row-major.
struct Plane {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<float> values;
  float at(std::int32_t x, std::int32_t y) const { return values[static_cast<std::size_t>(y) * width + x]; }
};

Plane Luminance(const LinearTexture& texture) {
  Plane plane{texture.width(), texture.height(), std::vector<float>(texture.pixels())};
  const float* r = texture.plane(0);
  const float* g = texture.plane(1);
  const float* b = texture.plane(2);
  // Square root: detail in the shadows weighs about as it looks.
  for (std::size_t i = 0; i < plane.values.size(); ++i)
    plane.values[i] = std::sqrt(std::max(0.0f, 0.2126f * r[i] + 0.7152f * g[i] + 0.0722f * b[i]));
  return plane;
}

Plane Transposed(const Plane& in) {
  Plane out{in.height, in.width, std::vector<float>(in.values.size())};
  for (std::int32_t y = 0; y < in.height; ++y)
    for (std::int32_t x = 0; x < in.width; ++x) out.values[static_cast<std::size_t>(x) * in.height + y] = in.at(x, y);
  return out;
}

Plane BoxDown(const Plane& in, std::int32_t factor) {
  Plane out{in.width / factor, in.height / factor, {}};
  out.values.assign(static_cast<std::size_t>(out.width) * out.height, 0.0f);
  for (std::int32_t y = 0; y < out.height; ++y)
    for (std::int32_t x = 0; x < out.width; ++x) {
      double sum = 0;
      for (std::int32_t j = 0; j < factor; ++j)
        for (std::int32_t i = 0; i < factor; ++i) sum += in.at(x * factor + i, y * factor + j);
      out.values[static_cast<std::size_t>(y) * out.width + x] = static_cast<float>(sum / (factor * factor));
    }
  return out;
}

// Takes out variation coarser than about `radius`, light rather than
// structure, so that a gradient does not read as correlation.
void RemoveCoarse(Plane& plane, std::int32_t radius) {
  const std::int32_t w = plane.width;
  const std::int32_t h = plane.height;
  std::vector<float> blur(plane.values.size());
  std::vector<double> line;
  auto box = [&](const float* src, float* dst, std::int32_t n, std::int32_t stride) {
    line.assign(n + 1, 0.0);
    for (std::int32_t i = 0; i < n; ++i) line[i + 1] = line[i] + src[static_cast<std::size_t>(i) * stride];
    for (std::int32_t i = 0; i < n; ++i) {
      const std::int32_t lo = std::max(0, i - radius);
      const std::int32_t hi = std::min(n, i + radius + 1);
      dst[static_cast<std::size_t>(i) * stride] = static_cast<float>((line[hi] - line[lo]) / (hi - lo));
    }
  };
  std::vector<float> tmp(plane.values.size());
  for (std::int32_t y = 0; y < h; ++y) box(&plane.values[static_cast<std::size_t>(y) * w], &tmp[static_cast<std::size_t>(y) * w], w, 1);
  for (std::int32_t x = 0; x < w; ++x) box(&tmp[x], &blur[x], h, w);
  for (std::size_t i = 0; i < blur.size(); ++i) plane.values[i] -= blur[i];
}

// The linear autocorrelation of `plane` along its rows, at lags up to
// kLongestLag of the width and row lag 0, normalised by the overlap and by
// the lag-0 value. Past half the width: a texture of two periods, one
// whole and one nearly so, can still be brought to two.
std::vector<double> RowAutocorrelation(const Plane& plane) {
  const std::int32_t w = plane.width;
  const std::int32_t h = plane.height;
  const std::int32_t pw = 2 * w;
  const std::int32_t ph = 2 * h;
  const std::size_t complex_count = static_cast<std::size_t>(ph) * (pw / 2 + 1);
  FftBuffer<float> real(static_cast<std::size_t>(pw) * ph);
  FftBuffer<fftwf_complex> spectrum(complex_count);
  std::vector<double> result(static_cast<std::size_t>(w * kLongestLag) + 1, 0.0);
  if (!real || !spectrum) return result;
  const FftPlan forward([&] { return fftwf_plan_dft_r2c_2d(ph, pw, real.get(), spectrum.get(), FFTW_ESTIMATE); });
  const FftPlan backward([&] { return fftwf_plan_dft_c2r_2d(ph, pw, spectrum.get(), real.get(), FFTW_ESTIMATE); });
  if (!forward.valid() || !backward.valid()) return result;
  float* data = real.get();
  fftwf_complex* freq = spectrum.get();
  std::fill(data, data + static_cast<std::size_t>(pw) * ph, 0.0f);
  for (std::int32_t y = 0; y < h; ++y)
    for (std::int32_t x = 0; x < w; ++x) data[static_cast<std::size_t>(y) * pw + x] = plane.at(x, y);
  fftwf_execute(forward.get());
  for (std::size_t i = 0; i < complex_count; ++i) {
    freq[i][0] = freq[i][0] * freq[i][0] + freq[i][1] * freq[i][1];
    freq[i][1] = 0.0f;
  }
  fftwf_execute(backward.get());
  const double zero = data[0] / (static_cast<double>(w) * h);
  for (std::size_t d = 0; d < result.size() && zero > 0; ++d)
    result[d] = data[d] / ((static_cast<double>(w) - static_cast<double>(d)) * h) / zero;
  return result;
}

// The lags of the clear peaks in `r`: first the fundamental (the shortest
// about as high as the highest), then the others, highest first; at most
// kMostPeriods.
std::vector<std::int32_t> PeakLags(const std::vector<double>& r, std::int32_t min_lag) {
  const std::int32_t n = static_cast<std::int32_t>(r.size());
  std::vector<std::int32_t> peaks;
  double best = 0;
  for (std::int32_t d = std::max(2, min_lag); d + 1 < n; ++d) {
    // A repeat seen less than twice must be a strong one: large blobs of
    // grain give low peaks out there.
    const double least = 2 * d > n / kLongestLag ? kMinLongPeak : kMinPeak;
    if (r[d] < r[d - 1] || r[d] < r[d + 1] || r[d] < least) continue;
    // The dip on the way from half the lag: a broad hump of grain is no
    // period.
    const double dip = *std::min_element(r.begin() + d / 2, r.begin() + d);
    if (r[d] - dip < kPeakDip) continue;
    peaks.push_back(d);
    best = std::max(best, r[d]);
  }
  std::vector<std::int32_t> lags;
  for (std::int32_t d : peaks)
    if (r[d] >= 0.85 * best) {
      lags.push_back(d);
      break;
    }
  std::stable_sort(peaks.begin(), peaks.end(), [&](std::int32_t a, std::int32_t b) { return r[a] > r[b]; });
  for (std::int32_t d : peaks) {
    if (lags.size() >= kMostPeriods) break;
    if (d != lags.front()) lags.push_back(d);
  }
  return lags;
}

// Mean squared difference of `plane` with itself moved by `lag` along rows.
double RowDifference(const Plane& plane, std::int32_t lag) {
  double sum = 0;
  for (std::int32_t y = 0; y < plane.height; y += 2) {
    const float* row = &plane.values[static_cast<std::size_t>(y) * plane.width];
    float line = 0;
    for (std::int32_t x = 0; x + lag < plane.width; ++x) {
      const float d = row[x + lag] - row[x];
      line += d * d;
    }
    sum += line;
  }
  return sum / (static_cast<double>(plane.width - lag) * ((plane.height + 1) / 2));
}

// The lag in [centre - reach, centre + reach] where the rows differ least
// from themselves, to a fraction of a pixel.
double BestLag(const Plane& plane, double centre, std::int32_t reach) {
  const std::int32_t lo = std::max<std::int32_t>(1, static_cast<std::int32_t>(std::lround(centre)) - reach);
  const std::int32_t hi = std::min<std::int32_t>(plane.width - 8, static_cast<std::int32_t>(std::lround(centre)) + reach);
  if (hi < lo) return centre;
  std::vector<double> cost(hi - lo + 1);
  ParallelRange(hi - lo + 1, 2, [&](std::int64_t begin, std::int64_t end) {
    for (std::int64_t i = begin; i < end; ++i) cost[i] = RowDifference(plane, lo + static_cast<std::int32_t>(i));
  });
  const std::size_t best = static_cast<std::size_t>(std::min_element(cost.begin(), cost.end()) - cost.begin());
  double lag = lo + static_cast<double>(best);
  if (best > 0 && best + 1 < cost.size()) {
    const double a = cost[best - 1];
    const double b = cost[best];
    const double c = cost[best + 1];
    const double curve = a - 2 * b + c;
    if (curve > 0) lag += 0.5 * (a - c) / curve;
  }
  return lag;
}

// The periods along the rows of `full` (full resolution) found on `coarse`
// (`full` reduced by `factor`).
std::vector<double> RowPeriods(const Plane& full, const Plane& coarse, std::int32_t factor) {
  const std::int32_t min_lag = static_cast<std::int32_t>(std::ceil(kMinPeriod / factor));
  std::vector<double> periods;
  for (std::int32_t lag : PeakLags(RowAutocorrelation(coarse), std::max(2, min_lag))) {
    // First the period itself, then its farthest multiple within half the
    // texture, whose error is shared out over the periods it spans.
    const double period = BestLag(full, static_cast<double>(lag) * factor, factor + 1);
    const std::int32_t times = std::max(1, static_cast<std::int32_t>(full.width / 2 / period));
    periods.push_back(times == 1 ? period : BestLag(full, period * times, 2) / times);
  }
  return periods;
}

}  // namespace

TexturePeriod FindTexturePeriod(const LinearTexture& texture) {
  const Plane full = Luminance(texture);
  const std::int32_t side = std::max(full.width, full.height);
  const std::int32_t factor = std::max<std::int32_t>(1, (side + kCoarseSide - 1) / kCoarseSide);
  Plane coarse = BoxDown(full, factor);
  RemoveCoarse(coarse, std::max(2, std::min(coarse.width, coarse.height) / 12));
  TexturePeriod period;
  period.x = RowPeriods(full, coarse, factor);
  period.y = RowPeriods(Transposed(full), Transposed(coarse), factor);
  return period;
}

}  // namespace texcut
