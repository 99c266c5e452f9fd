#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "rectify/homography.h"
#include "rectify/lanczos3.h"
#include "rectify/lens_model.h"
#include "rectify/lens_resampler.h"
#include "rectify/mitchell.h"
#include "rectify/resample_filter.h"
#include "rectify/resampler.h"

namespace texcut {
namespace {

TEST(MitchellKernel, WeightsSumToOneAndDipNoLowerThanStated) {
  // Taps one unit apart, wherever they fall, sum to 1; the kernel is even,
  // 1 - B/3 at 0 (8/9), nothing from 2 on, and never below its one
  // shallow lobe's floor.
  float least = 1;
  for (int i = 0; i <= 1000; ++i) {
    const float offset = static_cast<float>(i) / 1000.0f;
    double sum = 0;
    for (int k = -3; k <= 3; ++k) sum += Mitchell(static_cast<float>(k) + offset);
    EXPECT_NEAR(sum, 1.0, 2e-6) << "offset " << offset;
    const float x = 3.0f * offset;
    EXPECT_EQ(Mitchell(x), Mitchell(-x)) << x;
    least = std::min(least, Mitchell(x));
    if (x >= 2) {
      EXPECT_EQ(Mitchell(x), 0.0f) << x;
    }
  }
  EXPECT_NEAR(Mitchell(0), 8.0f / 9.0f, 1e-6f);
  EXPECT_NEAR(Mitchell(1), 1.0f / 18.0f, 1e-6f);  // continuous where the pieces meet
  EXPECT_NEAR(Mitchell(std::nextafter(1.0f, 0.0f)), 1.0f / 18.0f, 1e-5f);
  EXPECT_GE(least, kMitchellLeastWeight);
  EXPECT_LT(least, kMitchellLeastWeight + 1e-4f);  // the floor is the lobe's, not a loose bound
  EXPECT_LT(least, 0.0f);
}

TEST(ResampleFilterNames, ReadBackAsWritten) {
  for (const ResampleFilter f :
       {ResampleFilter::kLanczos3, ResampleFilter::kMitchell, ResampleFilter::kClamped}) {
    EXPECT_EQ(ResampleFilterFromName(ResampleFilterName(f)), f);
  }
  for (const char* bad : {"", "Mitchell", "lanczos", "lanczos3 ", "box", "Clamped", "clamp"}) {
    EXPECT_FALSE(ResampleFilterFromName(bad)) << "'" << bad << "'";
  }
}

// A chart of dark and light bands (a step every `period` pixels, values lo
// and hi, well inside 0..255 so that no overshoot is clipped away).
constexpr int kLo = 40, kHi = 215;
std::vector<std::uint32_t> Bands(int width, int height, int period) {
  std::vector<std::uint32_t> p(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int v = (x / period) % 2 == 0 ? kLo : kHi;
      p[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint32_t>(v) * 0x010101u;
    }
  }
  return p;
}

// How far the cut goes beyond the chart's two values, the worse side, in
// levels, over the output's inner part (the border sees black outside).
int Overshoot(const RectifiedImage& out) {
  int worst = 0;
  for (int v = 8; v < out.height() - 8; ++v) {
    for (int u = 8; u < out.width() - 8; ++u) {
      const int g = static_cast<int>((out.row(v)[u] >> 8) & 0xFF);
      worst = std::max({worst, g - kHi, kLo - g});
    }
  }
  return worst;
}

struct EdgeCut {
  const char* name;
  Quad quad;  // on the 400 x 300 chart
  int size;
};
const EdgeCut kEdgeCuts[] = {
    // Shrunk 1.5 x along the chart's axes (the aligned kernels), enlarged
    // 1.6 x (interpolation), and turned and tilted (the oriented kernels).
    {"shrunk", {{PointF{20, 20}, PointF{380, 20}, PointF{380, 280}, PointF{20, 280}}}, 240},
    {"enlarged", {{PointF{100, 100}, PointF{200, 100}, PointF{200, 200}, PointF{100, 200}}}, 160},
    {"turned", {{PointF{60, 30}, PointF{370, 70}, PointF{330, 280}, PointF{30, 250}}}, 128},
};

// The 400 x 300 chart of bands nine pixels wide cut through `c` with
// filter f, the fastest kernels.
RectifiedImage CutChart(const EdgeCut& c, ResampleFilter f) {
  constexpr int kW = 400, kH = 300;
  static const std::vector<std::uint32_t> chart = Bands(kW, kH, 9);
  const RectifySource source{chart.data(), kW, kH, kW, kW, kH, 1, 0, 0};
  const auto h = Homography::RectangleToQuad(c.size, c.size, c.quad);
  auto out = RectifiedImage::Create(c.size, c.size);
  EXPECT_TRUE(h && out);
  EXPECT_TRUE(Rectify(source, *h, *out, nullptr, VectorKernels::kFastest, {}, f));
  return std::move(*out);
}

TEST(MitchellFilter, AChartsEdgesRingLessThroughItThanThroughLanczos3) {
  for (const EdgeCut& c : kEdgeCuts) {
    SCOPED_TRACE(c.name);
    int overshoot[2];
    for (const ResampleFilter f : {ResampleFilter::kLanczos3, ResampleFilter::kMitchell}) {
      overshoot[f == ResampleFilter::kMitchell] = Overshoot(CutChart(c, f));
    }
    // Lanczos-3 rings by several per cent of the step (175 levels); the
    // cubic by no more than its one shallow lobe lets through (one tap at
    // its floor across the step, as interpolation has it), plus rounding.
    const double bound = -kMitchellLeastWeight * (kHi - kLo) + 1;
    EXPECT_GT(overshoot[0], bound) << "Lanczos-3 is expected to ring here";
    EXPECT_LT(overshoot[1], overshoot[0]);
    EXPECT_LE(overshoot[1], bound);
  }
}

TEST(ClampedFilter, AChartsEdgesComeOutWithoutTheRingingOfLanczos3) {
  for (const EdgeCut& c : kEdgeCuts) {
    SCOPED_TRACE(c.name);
    const int lanczos3 = Overshoot(CutChart(c, ResampleFilter::kLanczos3));
    const RectifiedImage out = CutChart(c, ResampleFilter::kClamped);
    EXPECT_GT(lanczos3, 5) << "Lanczos-3 is expected to ring here";
    EXPECT_EQ(Overshoot(out), 0);
    // Along the chart's axes each row climbs and falls with the bands and
    // is level between steps: its only peaks and dips are the bands' own
    // values, no ripple beside an edge.
    if (c.quad.p[0].y == c.quad.p[1].y && c.quad.p[0].x == c.quad.p[3].x) {
      for (int v = 8; v < c.size - 8; ++v) {
        const std::uint32_t* row = out.row(v);
        for (int u = 8; u < c.size - 8; ++u) {
          const int a = (row[u - 1] >> 8) & 0xFF, b = (row[u] >> 8) & 0xFF, n = (row[u + 1] >> 8) & 0xFF;
          const bool turns = (b > a && b > n) || (b < a && b < n);
          EXPECT_TRUE(!turns || b == kHi || b == kLo)
              << "a ripple at " << u << "," << v << ": " << a << " " << b << " " << n;
        }
      }
    }
  }
}

TEST(MitchellFilter, RunsTheVectorKernelsTheLanczos3FilterRuns) {
  // Where the processor and TEXCUT_KERNELS give Lanczos-3 vector kernels,
  // Mitchell's are its own vector ones too; the plain code stays plain.
  for (const VectorKernels k : {VectorKernels::kNone, VectorKernels::kAvx2, VectorKernels::kFastest}) {
    const FilterKernels lanczos = PickFilterKernels(ResampleFilter::kLanczos3, k);
    const FilterKernels mitchell = PickFilterKernels(ResampleFilter::kMitchell, k);
    const bool vector = KernelsRun(k) != VectorKernels::kNone;
    EXPECT_EQ(mitchell.output_row != nullptr, lanczos.output_row != nullptr) << static_cast<int>(k);
    EXPECT_EQ(mitchell.oriented != MitchellOrientedPixel, vector) << static_cast<int>(k);
    EXPECT_NE(mitchell.oriented, lanczos.oriented);
    EXPECT_NE(mitchell.output_row != nullptr && mitchell.output_row == lanczos.output_row, true);
  }
}

TEST(ClampedFilter, RunsTheVectorKernelsTheLanczos3FilterRuns) {
  for (const VectorKernels k : {VectorKernels::kNone, VectorKernels::kAvx2, VectorKernels::kFastest}) {
    const FilterKernels lanczos = PickFilterKernels(ResampleFilter::kLanczos3, k);
    const FilterKernels clamped = PickFilterKernels(ResampleFilter::kClamped, k);
    EXPECT_EQ(clamped.output_row != nullptr, lanczos.output_row != nullptr) << static_cast<int>(k);
    EXPECT_NE(clamped.oriented, lanczos.oriented);
    EXPECT_NE(clamped.output_row != nullptr && clamped.output_row == lanczos.output_row, true);
    // A channel alone goes through the clamped kernel of all three.
    for (const OrientedPixelFn channel : clamped.oriented_channel) EXPECT_EQ(channel, clamped.oriented);
  }
}

TEST(ResampleFilters, KeepAFlatAreaFlatWithAndWithoutALens) {
  // The weights are normalised: a flat source keeps its value, on the
  // perspective cut and through a lens (which reuses the kernels), with
  // every filter and every set of kernels.
  constexpr int kW = 300, kH = 200;
  const std::vector<std::uint32_t> flat(static_cast<std::size_t>(kW) * kH, 0x507090u);
  const RectifySource source{flat.data(), kW, kH, kW, kW, kH, 1, 0, 0};
  const Quad quad{{PointF{40, 30}, PointF{260, 50}, PointF{250, 170}, PointF{30, 160}}};
  const auto h = Homography::RectangleToQuad(100, 80, quad);
  ASSERT_TRUE(h);
  const LensDistortion lens(RadialModel{LensModelKind::kPoly3, {0.01, 0, 0}},
                            LensFrame{{kW / 2.0, kH / 2.0}, kH / 2.0});
  for (const ResampleFilter f :
       {ResampleFilter::kLanczos3, ResampleFilter::kMitchell, ResampleFilter::kClamped}) {
    for (const VectorKernels k : {VectorKernels::kNone, VectorKernels::kFastest}) {
      SCOPED_TRACE(std::string(ResampleFilterName(f)) +
                   (k == VectorKernels::kNone ? ", plain" : ", fastest"));
      auto plain = RectifiedImage::Create(100, 80);
      auto through = RectifiedImage::Create(100, 80);
      ASSERT_TRUE(Rectify(source, *h, *plain, nullptr, k, {}, f));
      ASSERT_TRUE(RectifyThroughLens(source, LensMapping(*h, lens), *through, nullptr, k, {}, f));
      for (int v = 0; v < 80; ++v) {
        for (int u = 0; u < 100; ++u) {
          ASSERT_EQ(plain->row(v)[u], 0x507090u) << u << "," << v;
          ASSERT_EQ(through->row(v)[u], 0x507090u) << "through the lens " << u << "," << v;
        }
      }
    }
  }
}

}  // namespace
}  // namespace texcut
