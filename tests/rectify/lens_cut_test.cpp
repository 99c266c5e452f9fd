#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "rectify/homography.h"
#include "rectify/lens_model.h"
#include "rectify/lens_resampler.h"
#include "rectify/resampler.h"

namespace texcut {
namespace {

constexpr int kWidth = 600, kHeight = 400;

// A photo, through `lens`, of a plane whose picture through a pinhole
// camera would be `surface` (the unit square's corners): red where the
// plane's s lies in [0.3, 0.7], green where its t does, every pixel the
// mean of 4 x 4 samples.
std::vector<std::uint32_t> PhotoOfBars(const LensDistortion& lens, const Quad& surface) {
  const Homography to_plane = *Homography::RectangleToQuad(1, 1, surface)->Inverse();
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      int red = 0, green = 0;
      for (int sy = 0; sy < 4; ++sy) {
        for (int sx = 0; sx < 4; ++sx) {
          const auto u = lens.Undistort({x + (sx + 0.5) / 4, y + (sy + 0.5) / 4});
          if (!u) continue;
          const PointF st = to_plane.Map(*u);
          red += st.x >= 0.3 && st.x < 0.7;
          green += st.y >= 0.3 && st.y < 0.7;
        }
      }
      pixels[static_cast<std::size_t>(y) * kWidth + x] =
          static_cast<std::uint32_t>(red * 255 / 16) << 16 | static_cast<std::uint32_t>(green * 255 / 16) << 8;
    }
  }
  return pixels;
}

// Where each output row's red bar starts, and each column's green bar, in
// output pixels: the dark area before the bar in the first half.
struct Edges {
  std::vector<double> red_left, green_top;
};
Edges BarEdges(const RectifiedImage& out) {
  Edges e;
  for (int v = 0; v < out.height(); ++v) {
    double dark = 0;
    for (int u = 0; u < out.width() / 2; ++u) dark += 1 - ((out.row(v)[u] >> 16) & 0xFF) / 255.0;
    e.red_left.push_back(dark);
  }
  for (int u = 0; u < out.width(); ++u) {
    double dark = 0;
    for (int v = 0; v < out.height() / 2; ++v) dark += 1 - ((out.row(v)[u] >> 8) & 0xFF) / 255.0;
    e.green_top.push_back(dark);
  }
  return e;
}

// The largest departure of the edge from where it belongs, averaged over
// runs of 8 rows or columns: the photo's 4 x 4 samples place an edge to a
// quarter of a picture pixel in each row, and a bend lasts many rows.
double WorstDeparture(const std::vector<double>& positions, double want) {
  double worst = 0;
  constexpr std::size_t kRun = 8;
  for (std::size_t i = 0; i + kRun <= positions.size(); i += kRun) {
    double sum = 0;
    for (std::size_t j = i; j < i + kRun; ++j) sum += positions[j];
    worst = std::max(worst, std::abs(sum / kRun - want));
  }
  return worst;
}

TEST(LensCut, StraightEdgesOfADistortedPhotoComeOutStraight) {
  // A kit zoom's moustache at 18 mm, and plain barrel.
  const RadialModel lenses[] = {{LensModelKind::kPtlens, {0.02504, -0.06883, 0.01502}},
                                {LensModelKind::kPoly3, {-0.04, 0, 0}}};
  const Quad surface{{PointF{70, 50}, PointF{540, 70}, PointF{555, 350}, PointF{50, 335}}};
  for (const RadialModel& model : lenses) {
    SCOPED_TRACE(LensModelName(model.kind));
    const LensDistortion lens(model, LensfunFrame(kWidth, kHeight));
    const std::vector<std::uint32_t> photo = PhotoOfBars(lens, surface);
    const RectifySource source{photo.data(), kWidth, kHeight, kWidth, kWidth, kHeight, 1, 0, 0};
    // The corners where the photo shows them, as a user clicks them.
    Quad clicked;
    for (int i = 0; i < 4; ++i) clicked.p[i] = lens.Distort(surface.p[i]);
    constexpr int kSide = 256;
    const double want = 0.3 * kSide;

    auto out = RectifiedImage::Create(kSide, kSide);
    ASSERT_TRUE(out);
    std::string why;
    const auto pinhole = UndistortQuad(lens, clicked, &why);
    ASSERT_TRUE(pinhole) << why;
    const auto h = Homography::RectangleToQuad(kSide, kSide, *pinhole);
    ASSERT_TRUE(h);
    for (const VectorKernels kernels : {VectorKernels::kNone, VectorKernels::kFastest}) {
      // Each cut starts from white, so that kernels which leave pixels
      // unmade cannot pass on the pixels of the cut before.
      for (int v = 0; v < kSide; ++v) std::fill_n(out->row(v), kSide, 0xFFFFFFu);
      ASSERT_TRUE(RectifyThroughLens(source, LensMapping(*h, lens), *out, nullptr, kernels));
      const Edges e = BarEdges(*out);
      EXPECT_LT(WorstDeparture(e.red_left, want), 0.1);
      EXPECT_LT(WorstDeparture(e.green_top, want), 0.1);
    }

    // The pinhole cut of the same corners bends them by pixels: the
    // measure above sees a lens left out.
    const auto straight = Homography::RectangleToQuad(kSide, kSide, clicked);
    ASSERT_TRUE(Rectify(source, *straight, *out));
    const Edges bent = BarEdges(*out);
    EXPECT_GT(std::max(WorstDeparture(bent.red_left, want), WorstDeparture(bent.green_top, want)), 1.0);
  }
}

TEST(LensCut, ReadsOnlyThePartOfThePictureItNeeds) {
  const LensDistortion lens({LensModelKind::kPoly3, {-0.04, 0, 0}}, LensfunFrame(6000, 4000));
  const Quad pinhole{{PointF{1000, 800}, PointF{2000, 800}, PointF{2000, 1800}, PointF{1000, 1800}}};
  const auto h = Homography::RectangleToQuad(512, 512, pinhole);
  const LensMapping m(*h, lens);
  const Rect need = NeededPictureRectThroughLens(m, 512, 512, 6000, 4000, 1);
  // Every output pixel's centre lies inside, with the kernel's reach.
  for (int v = 0; v < 512; v += 17) {
    for (int u = 0; u < 512; u += 17) {
      const PointF p = m.Map(u + 0.5, v + 0.5);
      EXPECT_GE(p.x - 3 * 2, need.left);
      EXPECT_LE(p.x + 3 * 2, need.right);
      EXPECT_GE(p.y - 3 * 2, need.top);
      EXPECT_LE(p.y + 3 * 2, need.bottom);
    }
  }
  EXPECT_LT(need.width(), 1200);
  EXPECT_LT(need.height(), 1200);
  // The mapping shrinks about two times: a JPEG read at half size still
  // gives 1 source pixel an output pixel, short of a margin of 3.
  EXPECT_EQ(CoarsestSourceScaleThroughLens(m, 512, 512, {3, 3, 3}), 1);
  EXPECT_EQ(CoarsestSourceScaleThroughLens(m, 512, 512, {0.5, 0.5, 0.5}), 2);
}

TEST(LensCut, TheTilesStayWithinATenthOfAnOutputPixelOfTheTrueMapping) {
  // A strong ultra-wide zoom's moustache (Sony E PZ 16-50mm at 16 mm), cut
  // enlarged, at the picture's size and shrunk.
  const LensDistortion lens({LensModelKind::kPtlens, {0.0219, -0.10642, 0.06233}},
                            LensfunFrame(6000, 4000));
  const Quad clicked{{PointF{300, 200}, PointF{5800, 350}, PointF{5700, 3900}, PointF{150, 3800}}};
  const auto pinhole = UndistortQuad(lens, clicked, nullptr);
  ASSERT_TRUE(pinhole);
  for (const int side : {256, 1024, 2048}) {
    const auto h = Homography::RectangleToQuad(side * 3 / 2, side, *pinhole);
    const double departure = LensTilesDeparture(LensMapping(*h, lens), side * 3 / 2, side);
    EXPECT_LT(departure, 0.1) << side;
    EXPECT_GT(departure, 0) << side;
  }
}

}  // namespace
}  // namespace texcut
