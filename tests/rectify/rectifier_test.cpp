#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>
#include <cstdint>
#include <functional>
#include <numbers>
#include <random>
#include <thread>
#include <chrono>
#include <algorithm>
#include <utility>
#include <vector>

#include "rectify/homography.h"
#include "rectify/quad_check.h"
#include "rectify/resampler.h"

namespace texcut {
namespace {

// A picture in memory, 0x00RRGGBB words.
struct Picture {
  std::int32_t width = 0, height = 0;
  // Rows follow each other without padding: pixel (x, y) is at y * width + x.
  std::vector<std::uint32_t> pixels;
  // Lends the pixels rather than copying them, so the picture must outlive the returned source and
  // its vector must not be resized meanwhile.
  RectifySource Source() const {
    return {pixels.data(), width, height, width, width, height, 1, 0, 0};
  }
};

// The multiplication copies v into the three colour bytes: 0x80 gives 0x808080. v must be within 0
// to 255, or it would carry into the neighbouring channel.
std::uint32_t Grey(int v) { return static_cast<std::uint32_t>(v * 0x010101); }
int Red(std::uint32_t c) { return (c >> 16) & 0xFF; }
int GreenOf(std::uint32_t c) { return (c >> 8) & 0xFF; }

// The standard fixes the numbers mt19937 gives for a seed, so a failure repeats with the same
// pixels. In noise, neighbours almost always differ, which makes a shift by one pixel show up.
Picture RandomPicture(std::int32_t w, std::int32_t h, unsigned seed) {
  std::mt19937 rng(seed);
  Picture p{w, h, std::vector<std::uint32_t>(static_cast<std::size_t>(w) * h)};
  for (auto& c : p.pixels) c = rng() & 0xFFFFFF;
  return p;
}

// A picture of a texture seen through `output_to_picture`: each picture pixel
// averages 8 x 8 samples of `texture`, given in output coordinates; outside
// the output rectangle is black.
Picture RenderThrough(std::int32_t w, std::int32_t h, const Homography& output_to_picture,
                      double out_w, double out_h, const std::function<double(double, double)>& texture) {
  // The homography leads from output to picture, but rendering starts from picture pixels and asks
  // what texture they see. Hence the inverse, which must exist.
  const Homography back = *output_to_picture.Inverse();
  Picture p{w, h, std::vector<std::uint32_t>(static_cast<std::size_t>(w) * h)};
  constexpr int kSub = 16;
  for (std::int32_t y = 0; y < h; ++y) {
    for (std::int32_t x = 0; x < w; ++x) {
      double sum = 0;
      for (int sy = 0; sy < kSub; ++sy) {
        for (int sx = 0; sx < kSub; ++sx) {
          // Samples sit at the middles of the sub-cells, from 1/32 to 31/32 of the pixel, so their
          // average has no bias to one side.
          const PointF t = back.Map(x + (sx + 0.5) / kSub, y + (sy + 0.5) / kSub);
          // A sample outside adds nothing but still counts in the divisor below, so a pixel half
          // covered by white texture comes out at about 128. Texture values must lie within 0 to 1
          // to keep the grey level in one byte.
          if (t.x >= 0 && t.x < out_w && t.y >= 0 && t.y < out_h) sum += texture(t.x, t.y);
        }
      }
      p.pixels[static_cast<std::size_t>(y) * w + x] =
          Grey(static_cast<int>(std::lround(255 * sum / (kSub * kSub))));
    }
  }
  return p;
}

RectifiedImage RectifyTo(const Picture& p, const Quad& quad, std::int32_t w, std::int32_t h) {
  auto out = RectifiedImage::Create(w, h);
  // Fitted for the same w x h as the image, so the output covers the quad from corner to corner.
  const auto hom = Homography::RectangleToQuad(w, h, quad);
  EXPECT_TRUE(out && hom);
  Rectify(p.Source(), *hom, *out);
  // Dereferencing gives an lvalue, which a plain return would copy; the move hands the image over.
  return std::move(*out);
}

TEST(Homography, CornersOfTheOutputLandOnTheCornersOfTheQuad) {
  const Quad quads[] = {
      WholeQuad(640, 480),
      {{PointF{10.25, 20.5}, PointF{300.75, 40}, PointF{280, 260.125}, PointF{30, 230}}},
      {{PointF{100, 100}, PointF{900, 300}, PointF{880, 500}, PointF{120, 700}}},  // strong perspective
      {{PointF{0, 0}, PointF{50, 10}, PointF{60, 40}, PointF{10, 30}}},           // parallelogram
  };
  for (const Quad& q : quads) {
    const auto h = Homography::RectangleToQuad(333, 77, q);
    ASSERT_TRUE(h);
    // In the order of the quad's own corners. The far ones are at 333 and 77, not 332 and 76,
    // because the coordinates follow pixel edges, not centres.
    const PointF corners[] = {{0, 0}, {333, 0}, {333, 77}, {0, 77}};
    for (int i = 0; i < 4; ++i) {
      const PointF m = h->Map(corners[i]);
      EXPECT_NEAR(m.x, q.p[i].x, 1e-9);
      EXPECT_NEAR(m.y, q.p[i].y, 1e-9);
    }
    // The corners alone would not test the inverse; an inner point must survive the trip there and
    // back.
    const PointF back = h->Inverse()->Map(h->Map(123.4, 56.7));
    EXPECT_NEAR(back.x, 123.4, 1e-9);
    EXPECT_NEAR(back.y, 56.7, 1e-9);
  }
  const Quad collinear{{PointF{0, 0}, PointF{10, 0}, PointF{20, 0}, PointF{0, 10}}};
  EXPECT_FALSE(Homography::RectangleToQuad(10, 10, collinear));
  // Where the quad lies does not decide whether it can be mapped: a
  // thousandth of a pixel far from the origin is a square like any other.
  const Quad tiny{{PointF{4000, 3000}, PointF{4000.001, 3000}, PointF{4000.001, 3000.001},
                   PointF{4000, 3000.001}}};
  const auto h = Homography::RectangleToQuad(64, 64, tiny);
  ASSERT_TRUE(h);
  // The tolerance is a millionth of this quad's side of 0.001, so it still tells a right mapping
  // from one that collapses the square.
  EXPECT_NEAR(h->Map(64, 64).x, 4000.001, 1e-9);
  EXPECT_NEAR(h->Map(64, 64).y, 3000.001, 1e-9);
}

// Multiplies the parts together again as rotation(phi) * diag(larger, smaller) * rotation(theta)
// and expects the original matrix. The matrices include a singular one, 2 4 1 2, and one with a
// negative determinant, about -4.06, whose mirroring has to appear as a negative smaller value.
TEST(Homography, DecomposesA2x2MatrixIntoRotationsAndSingularValues) {
  const Jacobian ms[] = {{1, 0, 0, 1}, {3, 1, -2, 0.5}, {0, -2, 5, 0}, {2, 4, 1, 2}, {-1, 0.2, 0.3, 4}};
  for (const Jacobian& m : ms) {
    const SingularValues sv = Decompose(m);
    // Only the smaller value may carry a sign, so it is compared by magnitude.
    EXPECT_GE(sv.larger, std::abs(sv.smaller));
    EXPECT_NEAR(sv.larger * sv.smaller, m.a * m.d - m.b * m.c, 1e-9);
    const double cp = std::cos(sv.phi), sp = std::sin(sv.phi);
    const double ct = std::cos(sv.theta), st = std::sin(sv.theta);
    const double m00 = cp * sv.larger, m01 = -sp * sv.smaller;
    const double m10 = sp * sv.larger, m11 = cp * sv.smaller;
    EXPECT_NEAR(m00 * ct + m01 * st, m.a, 1e-9);
    EXPECT_NEAR(-m00 * st + m01 * ct, m.b, 1e-9);
    EXPECT_NEAR(m10 * ct + m11 * st, m.c, 1e-9);
    EXPECT_NEAR(-m10 * st + m11 * ct, m.d, 1e-9);
  }
}

TEST(QuadCheck, GivesEachBadQuadItsReason) {
  const double nan = std::nan("");
  struct Case {
    Quad quad;
    // Part of the expected text. Corners are named from 1, so a fault in p[2] is reported as P3.
    const char* reason;  // empty: usable
  } cases[] = {
      {WholeQuad(100, 50), ""},
      {{{PointF{100, 0}, PointF{0, 0}, PointF{0, 50}, PointF{100, 50}}}, ""},  // mirrored
      {{{PointF{0, 0}, PointF{nan, 0}, PointF{10, 10}, PointF{0, 10}}}, "P2 is not a finite"},
      {{{PointF{0, 0}, PointF{10, 0}, PointF{10, INFINITY}, PointF{0, 10}}}, "P3 is not a finite"},
      {{{PointF{5, 5}, PointF{5, 5}, PointF{5, 5}, PointF{5, 5}}}, "enclose no area"},
      {{{PointF{1e300, 0}, PointF{2e300, 0}, PointF{2e300, 1e300}, PointF{1e300, 1e300}}}, "too far apart"},
      {{{PointF{0, 0}, PointF{10, 0}, PointF{20, 0}, PointF{30, 0}}}, "enclose no area"},
      {{{PointF{0, 0}, PointF{10, 0}, PointF{20, 0}, PointF{10, 10}}}, "P1, P2 and P3 lie on one line"},
      {{{PointF{0, 0}, PointF{10, 0}, PointF{10, 10}, PointF{10, 10}}}, "lie on one line"},
      {{{PointF{0, 0}, PointF{10, 0}, PointF{0, 10}, PointF{10, 10}}}, "crosses itself"},
      {{{PointF{0, 0}, PointF{10, 0}, PointF{3, 3}, PointF{0, 10}}}, "concave at P3"},
      {{{PointF{6, 6}, PointF{10, 0}, PointF{10, 10}, PointF{0, 10}}}, "concave at P1"},
  };
  for (const Case& c : cases) {
    const auto reason = CheckQuad(c.quad);
    // Needs its own branch: an empty string is found in any text, so the search below would accept
    // a usable quad that was given a reason.
    if (*c.reason == '\0') {
      EXPECT_FALSE(reason) << *reason;
    } else {
      ASSERT_TRUE(reason) << c.reason;
      EXPECT_NE(reason->find(c.reason), std::string::npos) << *reason;
    }
  }
}

TEST(Rectify, AnAxisAlignedQuadOnWholePixelsAtItsOwnSizeIsAnExactCrop) {
  const Picture p = RandomPicture(41, 29, 7);
  struct Crop {
    // The whole picture, an inner part, the last row, the last column and a single pixel, so that
    // reads at the picture's borders are covered too.
    std::int32_t left, top, width, height;
  } crops[] = {{0, 0, 41, 29}, {5, 7, 20, 12}, {0, 28, 41, 1}, {40, 0, 1, 29}, {13, 11, 1, 1}};
  for (const Crop& c : crops) {
    // For the crop at 5, 7 of 20 x 12 the quad runs from x = 5 to 25. The scale is then exactly 1
    // and output centre 0.5 lands on 5.5, a picture pixel's centre, where no neighbour may blend
    // in.
    const Quad q{{PointF{double(c.left), double(c.top)}, PointF{double(c.left + c.width), double(c.top)},
                  PointF{double(c.left + c.width), double(c.top + c.height)},
                  PointF{double(c.left), double(c.top + c.height)}}};
    const RectifiedImage out = RectifyTo(p, q, c.width, c.height);
    // Mismatches are counted so that a broken crop gives one message, not one for each pixel.
    int wrong = 0;
    for (std::int32_t y = 0; y < c.height; ++y) {
      for (std::int32_t x = 0; x < c.width; ++x) {
        wrong += out.row(y)[x] != p.pixels[static_cast<std::size_t>(c.top + y) * p.width + c.left + x];
      }
    }
    EXPECT_EQ(wrong, 0) << c.left << "," << c.top << " " << c.width << "x" << c.height;
  }
}

TEST(Rectify, WhatLiesOutsideThePictureIsBlack) {
  Picture p{64, 48, std::vector<std::uint32_t>(64 * 48, 0xFFFFFF)};
  // The left half of the quad lies left of the picture.
  const Quad q{{PointF{-64, 8}, PointF{48, 0}, PointF{56, 48}, PointF{-60, 40}}};
  const RectifiedImage out = RectifyTo(p, q, 100, 40);
  const auto hom = *Homography::RectangleToQuad(100, 40, q);
  int checked_black = 0, checked_white = 0;
  for (std::int32_t y = 0; y < 40; ++y) {
    for (std::int32_t x = 0; x < 100; ++x) {
      const double px = hom.Map(x + 0.5, y + 0.5).x;
      // The margin of 4 pixels on either side of the picture's edge leaves out the band where the
      // filter may mix white with the black outside.
      if (px < -4) {
        ASSERT_EQ(out.row(y)[x], 0u) << x << "," << y;
        ++checked_black;
      } else if (px > 4 && px < 44 && y > 4 && y < 34) {
        ASSERT_EQ(out.row(y)[x], 0xFFFFFFu) << x << "," << y;
        ++checked_white;
      }
    }
  }
  // Without these counts a mapping that put no pixel in either zone would pass unchecked.
  EXPECT_GT(checked_black, 1000);
  EXPECT_GT(checked_white, 500);
}

TEST(Rectify, AWindowOfThePictureGivesTheSameOutputAsTheWholePicture) {
  const Picture p = RandomPicture(300, 200, 3);
  const Quad q{{PointF{60.3, 40.7}, PointF{210.2, 55.1}, PointF{190.6, 150.4}, PointF{75.5, 170.9}}};
  const auto hom = *Homography::RectangleToQuad(64, 48, q);
  const Rect r = NeededPictureRect(hom, 64, 48, p.width, p.height, 1);
  ASSERT_FALSE(r.empty());
  // Shows that the window really leaves out columns on both sides; otherwise the whole picture
  // would be compared with itself.
  EXPECT_GT(r.left, 0);
  EXPECT_LT(r.right, p.width);
  RectifySource window = p.Source();
  // The pointer moves to the window's first pixel while rows stay p.width apart. left and top
  // below say where that pixel lies, so the homography can stay in whole-picture coordinates.
  window.pixels += static_cast<std::ptrdiff_t>(r.top) * p.width + r.left;
  window.width = r.right - r.left;
  window.height = r.bottom - r.top;
  window.left = r.left;
  window.top = r.top;
  auto whole = RectifiedImage::Create(64, 48);
  auto part = RectifiedImage::Create(64, 48);
  Rectify(p.Source(), hom, *whole);
  Rectify(window, hom, *part);
  for (std::int32_t y = 0; y < 48; ++y) {
    for (std::int32_t x = 0; x < 64; ++x) ASSERT_EQ(whole->row(y)[x], part->row(y)[x]) << x << "," << y;
  }
}

TEST(Rectify, FollowingASourceStillBeingWrittenGivesTheSameOutput) {
  const Picture p = RandomPicture(200, 300, 11);
  const Quad q{{PointF{20.5, 10.25}, PointF{180, 30}, PointF{170.5, 290}, PointF{10, 260.75}}};
  // One tile a band, and several, each waiting for rows of its own on a
  // slanted quad.
  for (const auto& [width, height] : {std::pair{96, 160}, std::pair{700, 160}}) {
    const auto hom = *Homography::RectangleToQuad(width, height, q);
    auto whole = RectifiedImage::Create(width, height);
    Rectify(p.Source(), hom, *whole);

    // The same picture arriving row by row, slowly, as from a decoder: a
    // tile that read rows not yet written would see black there.
    Picture arriving{p.width, p.height, std::vector<std::uint32_t>(p.pixels.size(), 0)};
    RowProgress progress;
    auto out = RectifiedImage::Create(width, height);
    std::thread writer([&] {
      for (std::int32_t y = 0; y < p.height; ++y) {
        std::copy_n(p.pixels.begin() + y * p.width, p.width, arriving.pixels.begin() + y * p.width);
        progress.Publish(y + 1);
        if (y % 8 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      progress.Finish();
    });
    Rectify(arriving.Source(), hom, *out, &progress);
    writer.join();
    for (std::int32_t y = 0; y < height; ++y) {
      for (std::int32_t x = 0; x < width; ++x) {
        ASSERT_EQ(whole->row(y)[x], out->row(y)[x]) << width << ": " << x << "," << y;
      }
    }
  }
}

TEST(Rectify, TheVectorKernelsAgreeWithThePlainCode) {
  const Picture p = RandomPicture(400, 300, 5);
  struct Case {
    Quad quad;
    std::int32_t width, height;
  } cases[] = {
      {{{PointF{10, 20}, PointF{390, 5}, PointF{380, 290}, PointF{30, 280}}}, 40, 30},     // shrinking 9 x
      {{{PointF{50, 60}, PointF{90, 62}, PointF{92, 90}, PointF{48, 91}}}, 160, 120},     // enlarging 4 x
      {{{PointF{-50, 10}, PointF{300, 40}, PointF{420, 310}, PointF{20, 250}}}, 200, 150},  // past the edges
      {{{PointF{200, 0}, PointF{400, 150}, PointF{200, 300}, PointF{0, 150}}}, 100, 100},  // turned 45 degrees
      {{{PointF{100, 50}, PointF{300, 80}, PointF{290, 250}, PointF{110, 200}}}, 64, 200},   // anisotropic
      {{{PointF{20, 30}, PointF{170, 32}, PointF{172, 150}, PointF{18, 152}}}, 100, 80},      // shrinking 1.5 x
  };
  // Each set of kernels the processor runs, against the plain code, for
  // each filter.
  for (const ResampleFilter filter : {ResampleFilter::kLanczos3, ResampleFilter::kMitchell}) {
    SCOPED_TRACE(ResampleFilterName(filter));
    for (const VectorKernels kernels : {VectorKernels::kAvx2, VectorKernels::kFastest}) {
      for (const Case& c : cases) {
        const auto hom = *Homography::RectangleToQuad(c.width, c.height, c.quad);
        auto vec = RectifiedImage::Create(c.width, c.height);
        auto plain = RectifiedImage::Create(c.width, c.height);
        Rectify(p.Source(), hom, *vec, nullptr, kernels, {}, filter);
        Rectify(p.Source(), hom, *plain, nullptr, VectorKernels::kNone, {}, filter);
        int worst = 0, differing = 0;
        for (std::int32_t y = 0; y < c.height; ++y) {
          for (std::int32_t x = 0; x < c.width; ++x) {
            const std::uint32_t a = vec->row(y)[x], b = plain->row(y)[x];
            differing += a != b;
            for (int shift : {0, 8, 16}) {
              worst = std::max(worst, std::abs(static_cast<int>((a >> shift) & 0xFF) -
                                               static_cast<int>((b >> shift) & 0xFF)));
            }
          }
        }
        const int set = static_cast<int>(kernels);
        EXPECT_LE(worst, 1) << c.width << "x" << c.height << " kernels " << set;
        EXPECT_LE(differing, c.width * c.height / 50) << c.width << "x" << c.height << " kernels " << set;
      }
    }
  }
}

// TEXCUT_KERNELS caps the fastest kernels at the AVX2 ones or the plain
// code, to time a processor without AVX-512 on one with it; anything else
// leaves the choice alone.
TEST(Rectify, TheKernelsVariableCapsTheFastestKernels) {
  ASSERT_EQ(std::getenv(kKernelsVariable), nullptr);
  const OrientedPixelFn fastest = PickOrientedPixel(VectorKernels::kFastest);
  const OutputRowFn fastest_row = PickOutputRow(VectorKernels::kFastest);
  const VectorKernels fastest_run = KernelsRun(VectorKernels::kFastest);
  struct Case {
    const char* value;
    VectorKernels as;
  } cases[] = {{"avx2", VectorKernels::kAvx2}, {"plain", VectorKernels::kNone}, {"other", VectorKernels::kFastest}};
  for (const Case& c : cases) {
    ASSERT_EQ(setenv(kKernelsVariable, c.value, 1), 0);
    const bool capped = c.as != VectorKernels::kFastest;
    EXPECT_EQ(PickOrientedPixel(VectorKernels::kFastest), capped ? PickOrientedPixel(c.as) : fastest) << c.value;
    EXPECT_EQ(PickOutputRow(VectorKernels::kFastest), capped ? PickOutputRow(c.as) : fastest_row) << c.value;
    EXPECT_EQ(KernelsRun(VectorKernels::kFastest), capped ? KernelsRun(c.as) : fastest_run) << c.value;
    unsetenv(kKernelsVariable);
  }
}

// Where a dark-to-light step crosses level 127.5 along a row, by linear
// interpolation between the two pixels around it.
double StepPosition(const RectifiedImage& img, std::int32_t y, std::int32_t from, std::int32_t to) {
  for (std::int32_t x = from; x + 1 < to; ++x) {
    const double a = GreenOf(img.row(y)[x]), b = GreenOf(img.row(y)[x + 1]);
    // The product is zero or negative when the level lies between the two or on one of them, and a
    // != b keeps the divisor from being zero. With a = 0 at x = 15 and b = 255 the result is 15.5
    // + 0.5 = 16. Falling steps work as well, as both signs flip.
    if ((a - 127.5) * (b - 127.5) <= 0 && a != b) return x + 0.5 + (127.5 - a) / (b - a);
  }
  // No crossing in the range; the caller tests for this before using the position.
  return NAN;
}

TEST(Rectify, StraightEdgesOfTheSurfaceComeOutStraightAndInPlace) {
  // A wall of 12 vertical stripes, 16 output pixels each, seen at an angle
  // at about the output's own resolution.
  constexpr int kW = 192, kH = 128;
  const Quad q{{PointF{30.2, 20.6}, PointF{250.4, 52.3}, PointF{244.8, 170.1}, PointF{36.7, 215.5}}};
  const auto hom = *Homography::RectangleToQuad(kW, kH, q);
  // Rendered through the same mapping that RectifyTo fits again from q, so the two cancel and what
  // is left is the resampler's own error. Odd stripes are white, which puts a step at each
  // multiple of 16.
  const Picture p = RenderThrough(280, 240, hom, kW, kH,
                                  [](double x, double) { return static_cast<int>(x / 16) % 2 ? 1.0 : 0.0; });
  const RectifiedImage out = RectifyTo(p, q, kW, kH);
  double worst = 0;
  for (std::int32_t y = 4; y < kH - 4; ++y) {
    for (int edge = 1; edge < 12; ++edge) {
      // Twelve pixels around the expected place, fewer than a stripe's 16, so just one edge is in
      // reach: edge 3 is looked for from 42 to 54, around 48.
      const double at = StepPosition(out, y, edge * 16 - 6, edge * 16 + 6);
      ASSERT_FALSE(std::isnan(at)) << y << " " << edge;
      worst = std::max(worst, std::abs(at - edge * 16));
    }
  }
  EXPECT_LT(worst, 0.1);
}

TEST(Rectify, AZonePlateShrunkFourTimesAlongOneAxisLeavesNoAliasedEnergy) {
  // cos(pi x^2 / 2w) along x: its frequency rises linearly to the picture's
  // Nyquist at the right edge. Shrunk 4 x along x, everything past x = w / 4
  // is above the output's Nyquist and must average out to flat grey; a
  // point-sampling warp folds it back as full-contrast moire instead.
  constexpr int kW = 1024, kH = 8, kOut = kW / 4;
  Picture p{kW, kH, std::vector<std::uint32_t>(kW * kH)};
  for (int x = 0; x < kW; ++x) {
    const double c = x + 0.5;
    // The phase grows by pi * c / kW per pixel, which reaches pi, one wave in two pixels, at the
    // right edge. At a quarter of the width it is pi / 4, or pi per output pixel after shrinking
    // by 4.
    const int v = static_cast<int>(std::lround(127.5 + 127.5 * std::cos(std::numbers::pi * c * c / (2 * kW))));
    for (int y = 0; y < kH; ++y) p.pixels[y * kW + x] = Grey(v);
  }
  const RectifiedImage out = RectifyTo(p, WholeQuad(kW, kH), kOut, kH);
  // Past 1.5 x the output's Nyquist (x > 3w/8 in the picture) nothing should
  // be left; below half of it, the waves must pass.
  auto rms = [&](const std::function<int(int)>& value, int from, int to) {
    double sum = 0;
    for (int u = from; u < to; ++u) sum += (value(u) - 127.5) * (value(u) - 127.5);
    return std::sqrt(sum / (to - from));
  };
  const auto ours = [&](int u) { return Red(out.row(kH / 2)[u]); };
  // What a warp without a filter would give: one picture column out of each group of four.
  const auto pointwise = [&](int u) { return Red(p.pixels[kH / 2 * kW + u * 4 + 2]); };
  // Starts at output column 98, picture column 392, a little past 3w/8 = 384.
  EXPECT_LT(rms(ours, 3 * kOut / 8 + 2, kOut), 2.0);
  EXPECT_GT(rms(pointwise, 3 * kOut / 8 + 2, kOut), 40.0);  // the check can see aliasing
  // Columns 8 to 31 come from picture columns 32 to 127, where the waves stay below half the
  // output's Nyquist. A filter that blurred everything would pass the first check and fail this
  // one.
  EXPECT_GT(rms(ours, 8, kOut / 8), 70.0);                  // and detail survives
}

// Footprints reaching past the picture's edge: summed over the picture's
// pixels only, they give what the whole footprint over a black surround
// gives.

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
