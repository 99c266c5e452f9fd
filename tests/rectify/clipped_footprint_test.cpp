// Footprints reaching past the picture's edge: summed over the picture's
// pixels only, they give what the whole footprint over a black surround
// gives.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "rectify/homography.h"
#include "rectify/resampler.h"

namespace texcut {
namespace {

struct Picture {
  std::int32_t width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
  RectifySource Source() const {
    return {pixels.data(), width, height, width, width, height, 1, 0, 0};
  }
};

Picture RandomPicture(std::int32_t w, std::int32_t h, unsigned seed) {
  std::mt19937 rng(seed);
  Picture p{w, h, std::vector<std::uint32_t>(static_cast<std::size_t>(w) * h)};
  for (auto& c : p.pixels) c = rng() & 0xFFFFFF;
  return p;
}

// `p` in the middle of a black picture `margin` pixels wider on each side.
Picture Surrounded(const Picture& p, std::int32_t margin) {
  Picture big{p.width + 2 * margin, p.height + 2 * margin, {}};
  big.pixels.assign(static_cast<std::size_t>(big.width) * big.height, 0);
  for (std::int32_t y = 0; y < p.height; ++y) {
    for (std::int32_t x = 0; x < p.width; ++x) {
      big.pixels[static_cast<std::size_t>(y + margin) * big.width + x + margin] =
          p.pixels[static_cast<std::size_t>(y) * p.width + x];
    }
  }
  return big;
}

Quad Shifted(const Quad& q, double d) {
  Quad s = q;
  for (PointF& p : s.p) p = {p.x + d, p.y + d};
  return s;
}

Quad Q(double x1, double y1, double x2, double y2, double x3, double y3, double x4, double y4) {
  return Quad{{PointF{x1, y1}, PointF{x2, y2}, PointF{x3, y3}, PointF{x4, y4}}};
}

int Channel(std::uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }

// Quads that shrink the picture 6 to 40 times and reach past its edges
// (footprints of 36 to 240 source pixels a side, most of them crossing an
// edge), each cut with every kernel: within one level of the same cut from
// the picture set in a black surround wide enough to hold every footprint,
// where nothing is clipped.
TEST(ClippedFootprint, MatchesTheCutFromABlackSurround) {
  const Picture picture = RandomPicture(61, 47, 5);
  struct Case {
    const char* name;
    Quad quad;
    std::int32_t out;
  } cases[] = {
      {"square past every edge", Q(-40, -30, 100, -30, 100, 80, -40, 80), 12},
      {"perspective, one corner inside", Q(20, 15, 160, -50, 190, 140, -70, 120), 8},
      {"rotated and sheared", Q(30, -90, 200, 20, 40, 160, -120, 30), 6},
      {"mostly past one side", Q(-400, 10, -20, 10, -20, 40, -400, 40), 10},
  };
  constexpr std::int32_t kMargin = 900;
  const Picture surround = Surrounded(picture, kMargin);
  for (const Case& c : cases) {
    for (const VectorKernels kernels : {VectorKernels::kNone, VectorKernels::kAvx2, VectorKernels::kFastest}) {
      SCOPED_TRACE(std::string(c.name) + ", kernels " + std::to_string(static_cast<int>(kernels)));
      const auto h = Homography::RectangleToQuad(c.out, c.out, c.quad);
      const auto wide = Homography::RectangleToQuad(c.out, c.out, Shifted(c.quad, kMargin));
      ASSERT_TRUE(h && wide);
      auto clipped = RectifiedImage::Create(c.out, c.out);
      auto whole = RectifiedImage::Create(c.out, c.out);
      ASSERT_TRUE(clipped && whole);
      ASSERT_TRUE(Rectify(picture.Source(), *h, *clipped, nullptr, kernels));
      ASSERT_TRUE(Rectify(surround.Source(), *wide, *whole, nullptr, kernels));
      int lit = 0;
      for (std::int32_t v = 0; v < c.out; ++v) {
        for (std::int32_t u = 0; u < c.out; ++u) {
          const std::uint32_t a = clipped->row(v)[u], b = whole->row(v)[u];
          lit += b != 0;
          for (const int shift : {0, 8, 16}) {
            EXPECT_LE(std::abs(Channel(a, shift) - Channel(b, shift)), 1)
                << "pixel " << u << "," << v << ": " << std::hex << a << " against " << b;
          }
        }
      }
      EXPECT_GT(lit, 0);  // the picture shows somewhere in each cut
    }
  }
}

// Corners ten million pixels out: each output pixel's footprint is larger
// than the picture a million times over, and summing it whole would take
// years. The cut ends, the picture a faint trace in one pixel at most.
TEST(ClippedFootprint, CornersFarOutsideTheFootprintsDoNotHang) {
  const Picture picture = RandomPicture(64, 48, 9);
  const Quad far = Q(-1e7, -1e7, 1e7, -1e7, 1e7, 1e7, -1e7, 1e7);
  const auto h = Homography::RectangleToQuad(256, 256, far);
  ASSERT_TRUE(h);
  auto out = RectifiedImage::Create(256, 256);
  ASSERT_TRUE(out);
  ASSERT_TRUE(Rectify(picture.Source(), *h, *out));
  for (std::int32_t v = 0; v < 256; ++v) {
    for (std::int32_t u = 0; u < 256; ++u) ASSERT_LE(Channel(out->row(v)[u], 16), 1) << u << "," << v;
  }
}

// A stop request set before the cut starts: no row is made, and Rectify
// says so; without one the same cut is whole.
TEST(ClippedFootprint, AStopRequestEndsTheCut) {
  const Picture picture = RandomPicture(64, 48, 3);
  const auto h = Homography::RectangleToQuad(128, 96, Q(0, 0, 64, 0, 64, 48, 0, 48));
  ASSERT_TRUE(h);
  for (const bool stop : {true, false}) {
    auto out = RectifiedImage::Create(128, 96);
    ASSERT_TRUE(out);
    for (std::int32_t v = 0; v < 96; ++v) std::fill(out->row(v), out->row(v) + 128, 0xABCDEFu);
    const std::atomic<bool> flag{stop};
    EXPECT_EQ(Rectify(picture.Source(), *h, *out, nullptr, VectorKernels::kFastest, StopRequest(&flag)),
              !stop);
    int untouched = 0;
    for (std::int32_t v = 0; v < 96; ++v) {
      for (std::int32_t u = 0; u < 128; ++u) untouched += out->row(v)[u] == 0xABCDEFu;
    }
    EXPECT_EQ(untouched, stop ? 128 * 96 : 0);
  }
}

}  // namespace
}  // namespace texcut
