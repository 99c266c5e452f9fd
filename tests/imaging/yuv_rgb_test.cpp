// YUV to RGB as the AVIF decoder converts: against the H.273 formulas in
// double precision, the AVX2 build against the baseline one byte for byte,
// and every turn and mirror of a crop against the unturned picture turned
// pixel by pixel.

#include "imaging/yuv_rgb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <cstdint>
#include <random>
#include <vector>

namespace texcut {
namespace {

// Planes of random samples, each row padded (as decoders pad them).
struct Picture {
  std::vector<std::uint8_t> bytes[3];
  YuvPlanes planes;
};

Picture RandomPicture(std::int32_t width, std::int32_t height, int depth, int shift_x, int shift_y,
                      bool grey, unsigned seed) {
  Picture p;
  p.planes.width = width;
  p.planes.height = height;
  p.planes.depth = depth;
  p.planes.shift_x = shift_x;
  p.planes.shift_y = shift_y;
  std::mt19937 random(seed);
  const int sample = depth > 8 ? 2 : 1;
  for (int c = 0; c < (grey ? 1 : 3); ++c) {
    const std::int32_t w = c == 0 ? width : (width + shift_x) >> shift_x;
    const std::int32_t h = c == 0 ? height : (height + shift_y) >> shift_y;
    const std::ptrdiff_t stride = (w + 5) * sample;
    p.bytes[c].resize(static_cast<std::size_t>(stride * h));
    for (std::int32_t y = 0; y < h; ++y) {
      for (std::int32_t x = 0; x < w; ++x) {
        const std::uint32_t v = random() & ((1u << depth) - 1);
        std::uint8_t* at = &p.bytes[c][static_cast<std::size_t>(y * stride + x * sample)];
        at[0] = static_cast<std::uint8_t>(v);
        if (sample == 2) at[1] = static_cast<std::uint8_t>(v >> 8);
      }
    }
    p.planes.plane[c] = p.bytes[c].data();
    p.planes.stride[c] = stride;
  }
  return p;
}

double Sample(const YuvPlanes& p, int c, std::int32_t x, std::int32_t y) {
  const std::uint8_t* at = p.plane[c] + y * p.stride[c] + (p.depth > 8 ? 2 : 1) * x;
  return p.depth > 8 ? at[0] | at[1] << 8 : at[0];
}

// R, G, B of a BT.709 picture by the book.
std::array<double, 3> Bt709(const YuvPlanes& p, bool full, std::int32_t x, std::int32_t y) {
  const double max = std::ldexp(1.0, p.depth) - 1, step = std::ldexp(1.0, p.depth - 8);
  const double mid = std::ldexp(1.0, p.depth - 1);
  const double luma = (Sample(p, 0, x, y) - (full ? 0 : 16 * step)) / (full ? max : 219 * step);
  double cb = 0, cr = 0;
  if (p.plane[1] != nullptr) {
    const std::int32_t cx = x >> p.shift_x, cy = y >> p.shift_y;
    cb = (Sample(p, 1, cx, cy) - mid) / (full ? max : 224 * step);
    cr = (Sample(p, 2, cx, cy) - mid) / (full ? max : 224 * step);
  }
  const double kr = 0.2126, kb = 0.0722, kg = 1 - kr - kb;
  return {luma + 2 * (1 - kr) * cr, luma - 2 * kb * (1 - kb) / kg * cb - 2 * kr * (1 - kr) / kg * cr,
          luma + 2 * (1 - kb) * cb};
}

std::vector<std::uint32_t> Convert(const Picture& p, const YuvToRgb& k, const PictureTurn& turn,
                                   YuvKernels kernels) {
  std::vector<std::uint32_t> words(static_cast<std::size_t>(turn.shown_width()) * turn.shown_height(),
                                   0xFFFFFFFF);
  RgbTarget target;
  target.words = words.data();
  target.stride = turn.shown_width();
  target.width = turn.shown_width();
  target.height = turn.shown_height();
  ConvertYuvToRgb(p.planes, k, turn, target, kernels);
  return words;
}

struct Layout {
  const char* name;
  int shift_x, shift_y;
  bool grey;
};
constexpr Layout kLayouts[] = {
    {"4:4:4", 0, 0, false}, {"4:2:2", 1, 0, false}, {"4:2:0", 1, 1, false}, {"grey", 0, 0, true}};

TEST(YuvToRgb, MatchesTheFormulasAndBothKernelsAgree) {
  for (const Layout& layout : kLayouts) {
    for (const int depth : {8, 10, 12}) {
      for (const bool full : {true, false}) {
        SCOPED_TRACE(std::string(layout.name) + " " + std::to_string(depth) + " bits " +
                     (full ? "full" : "limited"));
        const Picture p =
            RandomPicture(37, 23, depth, layout.shift_x, layout.shift_y, layout.grey, depth * 7 + full);
        const YuvToRgb k = MakeYuvToRgb(1, 1, full, depth);
        // An odd crop: the first column shares its chroma with the one left of it.
        PictureTurn turn;
        turn.crop = Rect{3, 1, 36, 22};
        const auto fastest = Convert(p, k, turn, YuvKernels::kFastest);
        const auto plain = Convert(p, k, turn, YuvKernels::kPlain);
        ASSERT_EQ(fastest, plain);
        double worst = 0;
        for (std::int32_t y = 0; y < turn.crop.height(); ++y) {
          for (std::int32_t x = 0; x < turn.crop.width(); ++x) {
            const auto rgb = Bt709(p.planes, full, x + turn.crop.left, y + turn.crop.top);
            const std::uint32_t got = plain[static_cast<std::size_t>(y * turn.crop.width() + x)];
            ASSERT_EQ(got >> 24, 0u);
            for (int c = 0; c < 3; ++c) {
              const double want = std::clamp(255 * rgb[c], 0.0, 255.0);
              const int have = static_cast<int>(got >> (16 - 8 * c) & 0xFF);
              worst = std::max(worst, std::abs(have - want));
            }
          }
        }
        // Rounded to the nearest level, give or take the fixed point.
        EXPECT_LE(worst, 0.5 + 1.0 / 64);
      }
    }
  }
}

// Each turn and mirror of a crop, written as words and as BGR bytes, against
// the unturned crop turned pixel by pixel: anticlockwise quarter turns, then
// top and bottom or left and right exchanged.
TEST(YuvToRgb, TurnsAndMirrorsPlaceEveryPixel) {
  const Picture p = RandomPicture(29, 17, 8, 1, 1, false, 5);
  const YuvToRgb k = MakeYuvToRgb(6, 1, true, 8);
  PictureTurn plain;
  plain.crop = Rect{5, 2, 26, 15};
  const auto upright = Convert(p, k, plain, YuvKernels::kFastest);
  const std::int32_t w = plain.crop.width(), h = plain.crop.height();
  for (int quarter = 0; quarter < 4; ++quarter) {
    for (int mirror = 0; mirror < 3; ++mirror) {
      SCOPED_TRACE(std::to_string(quarter) + " quarter turns, mirror " + std::to_string(mirror));
      PictureTurn turn = plain;
      turn.quarter_turns = quarter;
      turn.flip_rows = mirror == 1;
      turn.flip_columns = mirror == 2;
      // The expected picture, turned one quarter at a time.
      std::vector<std::uint32_t> want = upright;
      std::int32_t ww = w, wh = h;
      for (int q = 0; q < quarter; ++q) {
        std::vector<std::uint32_t> turned(want.size());
        // Anticlockwise: column x of the old picture becomes row ww - 1 - x.
        for (std::int32_t y = 0; y < wh; ++y) {
          for (std::int32_t x = 0; x < ww; ++x) turned[(ww - 1 - x) * wh + y] = want[y * ww + x];
        }
        want = turned;
        std::swap(ww, wh);
      }
      std::vector<std::uint32_t> mirrored(want.size());
      for (std::int32_t y = 0; y < wh; ++y) {
        for (std::int32_t x = 0; x < ww; ++x) {
          const std::int32_t sx = mirror == 2 ? ww - 1 - x : x, sy = mirror == 1 ? wh - 1 - y : y;
          mirrored[y * ww + x] = want[sy * ww + sx];
        }
      }
      ASSERT_EQ(turn.shown_width(), ww);
      ASSERT_EQ(turn.shown_height(), wh);
      EXPECT_EQ(Convert(p, k, turn, YuvKernels::kFastest), mirrored);

      // BGR rows with a padded stride: the same pixels, the padding untouched.
      const std::ptrdiff_t stride = 3 * ww + 3;
      std::vector<std::uint8_t> bgr(static_cast<std::size_t>(stride * wh), 0xA5);
      RgbTarget target;
      target.bgr = bgr.data();
      target.stride = stride;
      target.width = ww;
      target.height = wh;
      ConvertYuvToRgb(p.planes, k, turn, target);
      for (std::int32_t y = 0; y < wh; ++y) {
        for (std::int32_t x = 0; x < ww; ++x) {
          const std::uint8_t* d = &bgr[static_cast<std::size_t>(y * stride + 3 * x)];
          const std::uint32_t got = std::uint32_t{d[2]} << 16 | std::uint32_t{d[1]} << 8 | d[0];
          ASSERT_EQ(got, mirrored[y * ww + x]) << x << "," << y;
        }
        for (std::ptrdiff_t pad = 3 * ww; pad < stride; ++pad) {
          ASSERT_EQ(bgr[static_cast<std::size_t>(y * stride + pad)], 0xA5);
        }
      }
    }
  }
}

// The identity (GBR) and YCgCo matrices, which are no luma-and-chroma sums
// of the usual kind, on samples whose RGB is known.
TEST(YuvToRgb, IdentityAndYcgco) {
  struct MatrixCase {
    int matrix;
    std::uint8_t y, u, v;
    std::uint32_t rgb;
  };
  const MatrixCase cases[] = {
      {0, 10, 20, 30, 30u << 16 | 10u << 8 | 20u},  // G, B, R
      // YCgCo: R = Y - Cg + Co, G = Y + Cg, B = Y - Cg - Co around 128.
      {8, 100, 128 + 20, 128 + 10, 90u << 16 | 120u << 8 | 70u},
      {8, 128, 128, 128, 128u << 16 | 128u << 8 | 128u},
  };
  for (const MatrixCase& c : cases) {
    Picture p;
    for (int plane = 0; plane < 3; ++plane) {
      p.bytes[plane] = {plane == 0 ? c.y : plane == 1 ? c.u : c.v};
      p.planes.plane[plane] = p.bytes[plane].data();
      p.planes.stride[plane] = 1;
    }
    p.planes.width = p.planes.height = 1;
    PictureTurn turn;
    turn.crop = Rect{0, 0, 1, 1};
    EXPECT_EQ(Convert(p, MakeYuvToRgb(c.matrix, 1, true, 8), turn, YuvKernels::kPlain)[0], c.rgb)
        << "matrix " << c.matrix;
  }
}

}  // namespace
}  // namespace texcut
