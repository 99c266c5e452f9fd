// The clamped filter (rectify/clamped.h): its kernel, and its pixels against
// a direct evaluation of its definition (filter_test.cpp has the ringing it
// does not have).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "rectify/clamped.h"
#include "rectify/footprint.h"
#include "rectify/homography.h"
#include "rectify/resample_filter.h"
#include "rectify/resampler.h"

namespace texcut {
namespace {

double Sinc(double x) {
  if (x == 0) return 1;
  const double p = std::numbers::pi * x;
  return std::sin(p) / p;
}

double Lanczos225(double x) { return std::abs(x) < 2.25 ? Sinc(x) * Sinc(x / 2.25) : 0; }

TEST(ClampedKernel, IsTheLanczosKernelOfTwoAndAQuarterLobes) {
  for (int i = 0; i <= 3000; ++i) {
    const double x = i / 1000.0;
    const float k = Clamped(static_cast<float>(x));
    EXPECT_NEAR(k, Lanczos225(x), 1e-6) << x;
    EXPECT_EQ(k, Clamped(static_cast<float>(-x))) << x;
  }
  // A sample at a pixel's centre gives that pixel alone.
  EXPECT_EQ(Clamped(0), 1.0f);
  for (const float whole : {1.0f, 2.0f, 2.25f, 3.0f}) EXPECT_EQ(Clamped(whole), 0.0f) << whole;
}

struct Picture {
  std::int32_t width, height;
  std::vector<std::uint32_t> pixels;
  RectifySource Source() const { return {pixels.data(), width, height, width, width, height, 1, 0, 0}; }
  // Black outside, as the cut takes it.
  std::uint32_t At(std::int64_t x, std::int64_t y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    return pixels[static_cast<std::size_t>(y * width + x)];
  }
};

Picture Random(std::int32_t w, std::int32_t h, unsigned seed) {
  std::mt19937 rng(seed);
  Picture p{w, h, std::vector<std::uint32_t>(static_cast<std::size_t>(w) * h)};
  for (auto& c : p.pixels) c = rng() & 0xFFFFFF;
  return p;
}

// Blocks of 4 x 3 pixels, each a random colour: a step at every block's
// edge, along both axes.
Picture Blocks(std::int32_t w, std::int32_t h, unsigned seed) {
  const Picture colours = Random(w / 4 + 1, h / 3 + 1, seed);
  Picture p{w, h, std::vector<std::uint32_t>(static_cast<std::size_t>(w) * h)};
  for (std::size_t i = 0; i < p.pixels.size(); ++i) {
    const auto x = static_cast<std::int32_t>(i % static_cast<std::size_t>(w));
    const auto y = static_cast<std::int32_t>(i / static_cast<std::size_t>(w));
    p.pixels[i] = colours.At(x / 4, y / 3);
  }
  return p;
}

int Channel(std::uint32_t c, int i) { return static_cast<int>(c >> (8 * i) & 0xFF); }

// The filter's definition evaluated directly, in double precision, over
// every source pixel near the footprint: the mean of the pixels weighted
// by the kernel of each kernel coordinate, then each channel held within
// the least and largest value of the pixels within the window (half an
// output pixel of the centre along each kernel axis, at least one source
// pixel); pixels outside the source are black.
std::uint32_t Reference(const Picture& p, const Homography& h, std::int32_t u, std::int32_t v) {
  Footprint fp;
  if (!OutputFootprint(h, u, v, 1, 0, 0, kClampedReach, fp)) return 0;
  // Kernel coordinates of a source offset, and each axis's unit in source
  // pixels: the columns of the map from kernel to source coordinates.
  double m[2][2];
  if (fp.aligned) {
    m[0][0] = 1 / fp.sx, m[0][1] = 0, m[1][0] = 0, m[1][1] = 1 / fp.sy;
  } else {
    m[0][0] = fp.a.a, m[0][1] = fp.a.b, m[1][0] = fp.a.c, m[1][1] = fp.a.d;
  }
  const double det = m[0][0] * m[1][1] - m[0][1] * m[1][0];
  const double unit0 = std::hypot(m[1][1] / det, m[1][0] / det);
  const double unit1 = std::hypot(m[0][1] / det, m[0][0] / det);
  const double window0 = std::max(0.5, 1 / unit0), window1 = std::max(0.5, 1 / unit1);
  const double reach = 2.25 * (unit0 + unit1) + 2;
  double sum[3] = {0, 0, 0}, weight = 0;
  int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
  bool any = false;
  for (auto y = static_cast<std::int64_t>(std::floor(fp.qy - reach)); y <= fp.qy + reach; ++y) {
    for (auto x = static_cast<std::int64_t>(std::floor(fp.qx - reach)); x <= fp.qx + reach; ++x) {
      const double dx = x + 0.5 - fp.qx, dy = y + 0.5 - fp.qy;
      const double e0 = m[0][0] * dx + m[0][1] * dy, e1 = m[1][0] * dx + m[1][1] * dy;
      const double w = Lanczos225(e0) * Lanczos225(e1);
      const std::uint32_t c = p.At(x, y);
      weight += w;
      for (int i = 0; i < 3; ++i) sum[i] += w * Channel(c, i);
      if (std::abs(e0) <= window0 && std::abs(e1) <= window1) {
        any = true;
        for (int i = 0; i < 3; ++i) lo[i] = std::min(lo[i], Channel(c, i)), hi[i] = std::max(hi[i], Channel(c, i));
      }
    }
  }
  std::uint32_t out = 0;
  for (int i = 0; i < 3; ++i) {
    double mean = sum[i] / weight;
    if (any) mean = std::clamp(mean, static_cast<double>(lo[i]), static_cast<double>(hi[i]));
    out |= static_cast<std::uint32_t>(std::clamp(std::floor(mean + 0.5), 0.0, 255.0)) << (8 * i);
  }
  return out;
}

struct Cut {
  const char* name;
  Quad quad;
  std::int32_t width, height;
};
// On a 60 x 45 picture: shrunk along its axes (the aligned kernels),
// enlarged (interpolation), turned and tilted (the oriented kernels), and
// reaching past the picture's edges (black in the window).
const Cut kCuts[] = {
    {"shrunk 1.6 x", {{PointF{2, 3}, PointF{58, 3}, PointF{58, 43}, PointF{2, 43}}}, 35, 25},
    {"enlarged 2.5 x", {{PointF{20, 15}, PointF{36, 15}, PointF{36, 27}, PointF{20, 27}}}, 40, 30},
    {"turned and tilted", {{PointF{8, 2}, PointF{57, 10}, PointF{50, 44}, PointF{3, 36}}}, 16, 14},
    {"past the edges", {{PointF{-15, -10}, PointF{70, -4}, PointF{66, 52}, PointF{-8, 48}}}, 20, 16},
};

TEST(ClampedFilter, EveryKernelSetGivesThePixelsOfItsDefinition) {
  const Picture pictures[] = {Random(60, 45, 11), Blocks(60, 45, 12)};
  for (const VectorKernels kernels : {VectorKernels::kNone, VectorKernels::kAvx2, VectorKernels::kFastest}) {
    for (const Picture& p : pictures) {
      for (const Cut& c : kCuts) {
        SCOPED_TRACE(std::string(c.name) + ", kernels " + std::to_string(static_cast<int>(kernels)) +
                     (&p == pictures ? ", noise" : ", blocks"));
        const auto h = Homography::RectangleToQuad(c.width, c.height, c.quad);
        auto out = RectifiedImage::Create(c.width, c.height);
        ASSERT_TRUE(h && out);
        ASSERT_TRUE(Rectify(p.Source(), *h, *out, nullptr, kernels, {}, ResampleFilter::kClamped));
        int off = 0, worst = 0;
        for (std::int32_t v = 0; v < c.height; ++v) {
          for (std::int32_t u = 0; u < c.width; ++u) {
            const std::uint32_t want = Reference(p, *h, u, v), got = out->row(v)[u];
            int d = 0;
            for (int i = 0; i < 3; ++i) d = std::max(d, std::abs(Channel(want, i) - Channel(got, i)));
            off += d != 0;
            worst = std::max(worst, d);
          }
        }
        // Float sums against double ones: a level at most, and rarely.
        EXPECT_LE(worst, 1);
        EXPECT_LE(off, c.width * c.height / 20);
      }
    }
  }
}

}  // namespace
}  // namespace texcut
