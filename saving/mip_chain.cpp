/*
 * Shrinks float planes one mip level at a time with a separable tent filter. MakeTaps works out
 * once per axis which source texels each output texel reads and how much each counts; NextMipLevel
 * then applies the horizontal and the vertical taps to every plane. Averaging shortens unit
 * vectors, so a level of normals goes through RenormaliseNormals afterwards. The parallel loops
 * are split by rows, and each piece writes only its own.
 */
#include "saving/mip_chain.h"

#include <algorithm>
#include <cmath>

#include "base/parallel.h"

namespace texcut {

namespace {

// The source texels one output texel reads and their weights, for one axis.
struct Taps {
  // One entry more than there are output texels: texel x owns entries start[x] up to, not
  // including, start[x + 1].
  std::vector<std::int32_t> start;    // offset into index/weight per output texel
  std::vector<std::int32_t> index;
  std::vector<float> weight;
};

// Brings a position outside 0..n-1 back inside. `%` keeps the sign of a negative i, hence the
// added n: with n = 4, -1 wraps to 3, or clamps to 0.
std::int32_t Address(std::int64_t i, std::int32_t n, bool wrap) {
  if (wrap) {
    const std::int64_t m = i % n;
    return static_cast<std::int32_t>(m < 0 ? m + n : m);
  }
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(i, 0, n - 1));
}

Taps MakeTaps(std::int32_t from, std::int32_t to, bool wrap) {
  Taps taps;
  const double scale = static_cast<double>(from) / to;
  for (std::int32_t x = 0; x < to; ++x) {
    taps.start.push_back(static_cast<std::int32_t>(taps.index.size()));
    // The output texel's centre in source coordinates. From 4 texels to 2, scale is 2 and x = 0
    // has its centre at 0.5, so i runs from -1 to 2 with weights 0.25, 0.75, 0.75, 0.25, divided
    // by their total of 2 below.
    const double centre = (x + 0.5) * scale - 0.5;
    const auto first = static_cast<std::int64_t>(std::floor(centre - scale)) + 1;
    const auto last = static_cast<std::int64_t>(std::ceil(centre + scale)) - 1;
    double total = 0;
    const std::size_t begin = taps.weight.size();
    for (std::int64_t i = first; i <= last; ++i) {
      const double w = 1.0 - std::abs(static_cast<double>(i) - centre) / scale;
      if (w <= 0) continue;
      taps.index.push_back(Address(i, from, wrap));
      taps.weight.push_back(static_cast<float>(w));
      total += w;
    }
    // Weights that sum to 1 keep the value of a flat area.
    for (std::size_t k = begin; k < taps.weight.size(); ++k)
      taps.weight[k] = static_cast<float>(taps.weight[k] / total);
  }
  taps.start.push_back(static_cast<std::int32_t>(taps.index.size()));
  return taps;
}

}  // namespace

int MipLevelCount(std::int32_t width, std::int32_t height) {
  int levels = 1;
  // The longer side decides, as NextMipLevel holds the shorter one at 1: 5 x 3 goes to 2 x 1, then
  // 1 x 1, three levels.
  for (std::int32_t side = std::max(width, height); side > 1; side /= 2) ++levels;
  return levels;
}

MipLevel NextMipLevel(const MipLevel& level, bool wrap) {
  MipLevel next;
  next.width = std::max(1, level.width / 2);
  next.height = std::max(1, level.height / 2);
  const Taps across = MakeTaps(level.width, next.width, wrap);
  const Taps down = MakeTaps(level.height, next.height, wrap);
  const std::size_t w = static_cast<std::size_t>(level.width);
  const std::size_t nw = static_cast<std::size_t>(next.width);
  for (const std::vector<float>& plane : level.planes) {
    // Across first, into rows of the new width, then down.
    std::vector<float> narrow(nw * level.height);
    ParallelRange(level.height, 16, [&](std::int64_t begin, std::int64_t end) {
      for (std::int64_t y = begin; y < end; ++y) {
        const float* in = plane.data() + y * w;
        float* out = narrow.data() + y * nw;
        for (std::size_t x = 0; x < nw; ++x) {
          float sum = 0;
          for (std::int32_t k = across.start[x]; k < across.start[x + 1]; ++k)
            sum += across.weight[k] * in[across.index[k]];
          out[x] = sum;
        }
      }
    });
    // Starts at zero because the loop below adds whole weighted rows to it, one tap at a time.
    std::vector<float> out(nw * next.height, 0.0f);
    ParallelRange(next.height, 16, [&](std::int64_t begin, std::int64_t end) {
      for (std::int64_t y = begin; y < end; ++y) {
        float* row = out.data() + y * nw;
        for (std::int32_t k = down.start[y]; k < down.start[y + 1]; ++k) {
          const float* in = narrow.data() + static_cast<std::size_t>(down.index[k]) * nw;
          const float weight = down.weight[k];
          for (std::size_t x = 0; x < nw; ++x) row[x] += weight * in[x];
        }
      }
    });
    next.planes.push_back(std::move(out));
  }
  return next;
}

// Needs at least three planes of width x height texels; further planes are left alone.
void RenormaliseNormals(MipLevel& level) {
  const std::size_t n = static_cast<std::size_t>(level.width) * level.height;
  float* x = level.planes[0].data();
  float* y = level.planes[1].data();
  float* z = level.planes[2].data();
  ParallelRange(level.height, 16, [&](std::int64_t begin, std::int64_t end) {
    for (std::size_t i = static_cast<std::size_t>(begin) * level.width;
         i < std::min(n, static_cast<std::size_t>(end) * level.width); ++i) {
      const float length = std::sqrt(x[i] * x[i] + y[i] * y[i] + z[i] * z[i]);
      // Opposite normals can cancel out, and dividing by a zero length would give NaN; a NaN
      // length fails this test too and takes the fallback.
      if (length > 1e-20f) {
        x[i] /= length; y[i] /= length; z[i] /= length;
      } else {
        x[i] = 0; y[i] = 0; z[i] = 1;
      }
    }
  });
}

}  // namespace texcut
