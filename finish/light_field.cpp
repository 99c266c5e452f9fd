#include "finish/light_field.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/parallel.h"
#include "finish/log_polynomial.h"

namespace texcut {

namespace {

// Bounds of the rest the median finds, in log light (see CoarseLight).
constexpr float kFaint = 0.08f;
constexpr float kClear = 0.25f;
// Rounds of the median (see CoarseLight).
constexpr int kRounds = 3;

// A [1 2 1] / 4 pass each way, cut at the borders: takes the median's
// one-cell steps off without moving an edge by more than a cell.
Plane Soften(const Plane& in) {
  Plane across(in.width, in.height), out(in.width, in.height);
  for (std::int32_t y = 0; y < in.height; ++y) {
    for (std::int32_t x = 0; x < in.width; ++x) {
      const float l = in.at(std::max(0, x - 1), y), r = in.at(std::min(in.width - 1, x + 1), y);
      across.at(x, y) = 0.25f * (l + r) + 0.5f * in.at(x, y);
    }
  }
  for (std::int32_t y = 0; y < in.height; ++y) {
    for (std::int32_t x = 0; x < in.width; ++x) {
      const float u = across.at(x, std::max(0, y - 1));
      const float d = across.at(x, std::min(in.height - 1, y + 1));
      out.at(x, y) = 0.25f * (u + d) + 0.5f * across.at(x, y);
    }
  }
  return out;
}

// The median within `radius` cells each way, the window cut at the borders.
Plane MedianAround(const Plane& in, int radius) {
  Plane median(in.width, in.height);
  ParallelRange(in.height, 4, [&](std::int64_t begin, std::int64_t end) {
    std::vector<float> window;
    for (auto y = static_cast<std::int32_t>(begin); y < end; ++y) {
      for (std::int32_t x = 0; x < in.width; ++x) {
        window.clear();
        for (std::int32_t v = std::max(0, y - radius); v <= std::min(in.height - 1, y + radius); ++v) {
          for (std::int32_t u = std::max(0, x - radius); u <= std::min(in.width - 1, x + radius); ++u) {
            window.push_back(in.at(u, v));
          }
        }
        const auto mid = window.begin() + static_cast<std::ptrdiff_t>(window.size() / 2);
        std::nth_element(window.begin(), mid, window.end());
        median.at(x, y) = *mid;
      }
    }
  });
  return median;
}

// The largest value within `radius` cells each way.
Plane MaxAround(const Plane& in, int radius) {
  Plane across(in.width, in.height), out(in.width, in.height);
  for (std::int32_t y = 0; y < in.height; ++y)
    for (std::int32_t x = 0; x < in.width; ++x) {
      float m = 0;
      for (std::int32_t u = std::max(0, x - radius); u <= std::min(in.width - 1, x + radius); ++u) {
        m = std::max(m, in.at(u, y));
      }
      across.at(x, y) = m;
    }
  for (std::int32_t y = 0; y < in.height; ++y)
    for (std::int32_t x = 0; x < in.width; ++x) {
      float m = 0;
      for (std::int32_t v = std::max(0, y - radius); v <= std::min(in.height - 1, y + radius); ++v) {
        m = std::max(m, across.at(x, v));
      }
      out.at(x, y) = m;
    }
  return out;
}

}  // namespace

Plane BlockMeans(const Plane& full, int block) {
  const std::int32_t cw = (full.width + block - 1) / block, ch = (full.height + block - 1) / block;
  Plane coarse(cw, ch);
  ParallelRange(ch, 2, [&](std::int64_t begin, std::int64_t end) {
    std::vector<double> sum(static_cast<std::size_t>(cw));
    for (auto cy = static_cast<std::int32_t>(begin); cy < end; ++cy) {
      std::fill(sum.begin(), sum.end(), 0.0);
      const std::int32_t y0 = cy * block, y1 = std::min(full.height, y0 + block);
      for (std::int32_t y = y0; y < y1; ++y) {
        const float* src = full.row(y);
        for (std::int32_t x = 0; x < full.width; ++x) sum[x / block] += src[x];
      }
      for (std::int32_t cx = 0; cx < cw; ++cx) {
        const std::int32_t cells = (std::min(full.width, (cx + 1) * block) - cx * block) * (y1 - y0);
        coarse.at(cx, cy) = static_cast<float>(sum[cx] / cells);
      }
    }
  });
  return coarse;
}

Plane CoarseLight(const Plane& coarse, int radius, const std::vector<Plane>& cues) {
  Plane explained;
  const Plane surface = FitRobustQuadratic(coarse, cues, explained);
  Plane rest(coarse.width, coarse.height);
  for (std::size_t i = 0; i < rest.values.size(); ++i) {
    rest.values[i] = coarse.values[i] - surface.values[i] - explained.values[i];
  }
  Plane median = MedianAround(rest, radius);
  // What the surface leaves of the texture's own large features is small;
  // a shadow's is not. A rest below kFaint is taken for the surface, one
  // above kClear for light, and so is all of the rest within half a window
  // of light, the flanks of a shadow as well as its core.
  Plane clear(coarse.width, coarse.height);
  for (std::size_t i = 0; i < clear.values.size(); ++i) {
    const float t = std::clamp((std::abs(median.values[i]) - kFaint) / (kClear - kFaint), 0.0f, 1.0f);
    clear.values[i] = t * t * (3 - 2 * t);
  }
  const Plane near_light = Soften(MaxAround(clear, std::max(1, radius / 2)));
  // A median falls short of a rounded shadow's depth (at its centre by a
  // fifth when the window spans the shadow's width): the median of what is
  // still left, again, takes most of the rest. A feature smaller than half
  // the window stays out of every round.
  Plane found(coarse.width, coarse.height);
  for (int round = 0; round < kRounds; ++round) {
    if (round > 0) median = MedianAround(rest, radius);
    for (std::size_t i = 0; i < found.values.size(); ++i) {
      const float step = median.values[i] * near_light.values[i];
      found.values[i] += step;
      rest.values[i] -= step;
    }
  }
  Plane light = Soften(found);
  for (std::size_t i = 0; i < light.values.size(); ++i) light.values[i] += surface.values[i];
  return light;
}

Plane EdgeCells(const Plane& light, float step) {
  const std::int32_t w = light.width, h = light.height;
  Plane rise(w, h);
  for (std::int32_t y = 0; y < h; ++y) {
    for (std::int32_t x = 0; x < w; ++x) {
      const float dx = light.at(std::min(w - 1, x + 1), y) - light.at(std::max(0, x - 1), y);
      const float dy = light.at(x, std::min(h - 1, y + 1)) - light.at(x, std::max(0, y - 1));
      // From half the step (nothing) to the step (everything).
      const float t = (std::sqrt(dx * dx + dy * dy) / step - 0.5f) * 2;
      rise.at(x, y) = std::clamp(t, 0.0f, 1.0f);
    }
  }
  return MaxAround(rise, 1);
}

Plane Upsample(const Plane& coarse, int block, std::int32_t width, std::int32_t height) {
  Plane full(width, height);
  // Where pixel x lies between cell centres: cell c covers c*block ..
  // (c+1)*block, its centre at (c + 0.5) * block.
  const auto place = [&](std::int32_t p, std::int32_t cells, std::int32_t& c0, float& t) {
    const float f = (p + 0.5f) / block - 0.5f;
    if (f <= 0) { c0 = 0; t = 0; return; }
    c0 = static_cast<std::int32_t>(f);
    if (c0 >= cells - 1) { c0 = cells - 1; t = 0; return; }
    t = f - c0;
  };
  std::vector<std::int32_t> cx(width);
  std::vector<float> tx(width);
  for (std::int32_t x = 0; x < width; ++x) place(x, coarse.width, cx[x], tx[x]);
  ParallelRange(height, 16, [&](std::int64_t begin, std::int64_t end) {
    for (auto y = static_cast<std::int32_t>(begin); y < end; ++y) {
      std::int32_t cy;
      float ty;
      place(y, coarse.height, cy, ty);
      const std::int32_t cy1 = std::min(coarse.height - 1, cy + 1);
      const float* r0 = coarse.row(cy);
      const float* r1 = coarse.row(cy1);
      float* dst = full.row(y);
      for (std::int32_t x = 0; x < width; ++x) {
        const std::int32_t c0 = cx[x], c1 = std::min(coarse.width - 1, c0 + 1);
        const float top = r0[c0] + tx[x] * (r0[c1] - r0[c0]);
        const float bottom = r1[c0] + tx[x] * (r1[c1] - r1[c0]);
        dst[x] = top + ty * (bottom - top);
      }
    }
  });
  return full;
}

}  // namespace texcut
