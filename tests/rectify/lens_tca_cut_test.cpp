// The cut with colour fringes in one pass against the way it was made
// before: red and blue each cut through their own mapping (footprint and
// place), three passes, their channels put together.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/worker_pool.h"
#include "rectify/homography.h"
#include "rectify/lens_model.h"
#include "rectify/lens_resampler.h"
#include "rectify/lens_tca.h"
#include "rectify/tca_taps.h"

namespace texcut {
namespace {

constexpr int kWidth = 600, kHeight = 400;

// A photo-like picture: waves of periods from 3 to 40 pixels, different in
// each channel, and a little noise.
std::vector<std::uint32_t> Texture() {
  std::mt19937 rng(3);
  std::vector<std::uint32_t> p(static_cast<std::size_t>(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      std::uint32_t c = 0;
      for (int ch = 0; ch < 3; ++ch) {
        const double v = 128 + 50 * std::sin(x / (6.0 + ch) + y / 11.0) +
                         35 * std::sin(x / 3.1 - y / (4.3 + ch)) + 20 * std::sin((x + 2 * y) / 40.0) +
                         static_cast<double>(rng() % 17) - 8;
        c = c << 8 | static_cast<std::uint32_t>(std::clamp(std::lround(v), 0L, 255L));
      }
      p[static_cast<std::size_t>(y) * kWidth + x] = c;
    }
  }
  return p;
}

// Today's cut before it was one pass: each channel through its own mapping.
RectifiedImage ThreePasses(const RectifySource& source, const LensMapping& mapping,
                           const LensTca& tca, std::int32_t w, std::int32_t h,
                           VectorKernels kernels, ResampleFilter filter) {
  auto out = RectifiedImage::Create(w, h), channel = RectifiedImage::Create(w, h);
  EXPECT_TRUE(RectifyThroughLens(source, mapping, *out, nullptr, kernels, {}, filter));
  for (const auto& [shift, mask] : {std::pair{&tca.red, 0xff0000u}, std::pair{&tca.blue, 0xffu}}) {
    EXPECT_TRUE(RectifyThroughLens(source, mapping.Shifted(*shift), *channel, nullptr, kernels, {}, filter));
    for (std::int32_t v = 0; v < h; ++v) {
      for (std::int32_t u = 0; u < w; ++u) {
        out->row(v)[u] = (out->row(v)[u] & ~mask) | (channel->row(v)[u] & mask);
      }
    }
  }
  return std::move(*out);
}

struct Difference {
  int worst = 0;          // levels, any channel
  double differing = 0;   // the share of channel values that differ
  double psnr = INFINITY;
};

Difference Compare(const RectifiedImage& a, const RectifiedImage& b) {
  Difference d;
  double squares = 0;
  std::int64_t count = 0, differing = 0;
  for (std::int32_t v = 0; v < a.height(); ++v) {
    for (std::int32_t u = 0; u < a.width(); ++u) {
      for (const int shift : {0, 8, 16}) {
        const int x = static_cast<int>((a.row(v)[u] >> shift) & 0xFF);
        const int y = static_cast<int>((b.row(v)[u] >> shift) & 0xFF);
        d.worst = std::max(d.worst, std::abs(x - y));
        differing += x != y;
        squares += (x - y) * (x - y);
        ++count;
      }
    }
  }
  d.differing = static_cast<double>(differing) / static_cast<double>(count);
  if (squares > 0) d.psnr = 10 * std::log10(255.0 * 255.0 * static_cast<double>(count) / squares);
  return d;
}

struct CutCase {
  const char* name;
  Quad surface;  // in the pinhole camera's picture
  std::int32_t width, height;
};
const CutCase kCuts[] = {
    // Shrunk three to four times (oriented footprints), about at the
    // picture's own size (aligned, interpolating), turned 30 degrees and
    // enlarged, and across the picture's edges.
    {"shrunk", {{PointF{40, 30}, PointF{570, 45}, PointF{580, 375}, PointF{25, 360}}}, 150, 100},
    {"same size", {{PointF{150, 100}, PointF{450, 105}, PointF{455, 300}, PointF{145, 295}}}, 300, 200},
    {"turned", {{PointF{300, 80}, PointF{430, 155}, PointF{355, 285}, PointF{225, 210}}}, 200, 200},
    {"past the edges", {{PointF{-30, -20}, PointF{630, 15}, PointF{615, 425}, PointF{-15, 405}}}, 200, 130},
};

// With the most levels any value may move by, the share of values that
// may move and the least PSNR between the two cuts: red's and blue's
// footprints now take green's shape, which their own mappings stretch by
// the model's size (3e-4 for lensfun's, 1e-2 at the frame's corners for
// the largest here), and their places come from homographies checked on
// green's tiles, each within 0.02 picture pixels of the true mapping like
// their own tiles' were. That stretch of a kernel's reach, or up to 0.04
// pixel of a place on waves of three pixels, moves a value by a level at
// lensfun's sizes and by two at the largest, on few values.
struct ModelCase {
  TcaModel model;
  int worst;
  double differing, psnr;
};
const ModelCase kModels[] = {
    {{TcaModelKind::kLinear, {1.0003, 0, 0}, {0.9995, 0, 0}}, 1, 0.005, 70},
    // Of lensfun's Canon EF-S 18-55 at 18 mm, and the larger fringes of a
    // cheap zoom.
    {{TcaModelKind::kPoly3, {1.000297, 0, -0.000092}, {0.9999149, 0, 0.0000982}}, 1, 0.005, 70},
    {{TcaModelKind::kPoly3, {1.001, 0.001, 0.003}, {0.998, -0.001, -0.002}}, 2, 0.05, 60},
};

TEST(LensTcaCut, OnePassKeepsTheThreePassesPixelsToALevelOrTwo) {
  const std::vector<std::uint32_t> photo = Texture();
  const RectifySource source{photo.data(), kWidth, kHeight, kWidth, kWidth, kHeight, 1, 0, 0};
  const LensDistortion lens({LensModelKind::kPtlens, {0.02504, -0.06883, 0.01502}},
                            LensfunFrame(kWidth, kHeight));
  for (const CutCase& c : kCuts) {
    const auto h = Homography::RectangleToQuad(c.width, c.height, c.surface);
    ASSERT_TRUE(h);
    const LensMapping mapping(*h, lens);
    for (const auto& [model, worst, differing, psnr] : kModels) {
      const LensTca tca(model, lens.frame());
      for (const ResampleFilter filter : {ResampleFilter::kLanczos3, ResampleFilter::kMitchell}) {
        for (const VectorKernels kernels : {VectorKernels::kNone, VectorKernels::kFastest}) {
          SCOPED_TRACE(std::string(c.name) + ", " + TcaModelName(model.kind) + " " +
                       std::to_string(model.red[0]) + ", " + ResampleFilterName(filter) +
                       (kernels == VectorKernels::kNone ? ", plain" : ", fastest"));
          const RectifiedImage before =
              ThreePasses(source, mapping, tca, c.width, c.height, kernels, filter);
          auto now = RectifiedImage::Create(c.width, c.height);
          ASSERT_TRUE(RectifyThroughLensTca(source, mapping, tca, *now, nullptr, kernels, {}, filter));
          const Difference d = Compare(before, *now);
          EXPECT_LE(d.worst, worst);
          EXPECT_LE(d.differing, differing);
          EXPECT_GT(d.psnr, psnr);
        }
      }
    }
  }
}

// The row code with colour fringes, against the plain code, as the
// perspective cut's vector kernels are held to it: no value a level off
// or more, at most 2 % of the pixels off at all.
TEST(LensTcaCut, TheVectorRowCodeAgreesWithThePlainCode) {
  const std::vector<std::uint32_t> photo = Texture();
  const RectifySource source{photo.data(), kWidth, kHeight, kWidth, kWidth, kHeight, 1, 0, 0};
  const LensDistortion lens({LensModelKind::kPtlens, {0.02504, -0.06883, 0.01502}},
                            LensfunFrame(kWidth, kHeight));
  const LensTca tca(kModels[2].model, lens.frame());
  for (const ResampleFilter filter : {ResampleFilter::kLanczos3, ResampleFilter::kMitchell}) {
    // Every filter has row code and oriented kernels where the processor
    // runs the vector kernels.
    EXPECT_EQ(PickTcaOutputRow(filter, VectorKernels::kFastest) != nullptr,
              KernelsRun(VectorKernels::kFastest) != VectorKernels::kNone);
    EXPECT_EQ(PickTcaOutputRow(filter, VectorKernels::kNone), nullptr);
    EXPECT_EQ(PickTcaOriented(filter, VectorKernels::kFastest) != nullptr,
              KernelsRun(VectorKernels::kFastest) != VectorKernels::kNone);
    EXPECT_EQ(PickTcaOriented(filter, VectorKernels::kNone), nullptr);
    for (const CutCase& c : kCuts) {
      const auto h = Homography::RectangleToQuad(c.width, c.height, c.surface);
      ASSERT_TRUE(h);
      const LensMapping mapping(*h, lens);
      auto plain = RectifiedImage::Create(c.width, c.height);
      ASSERT_TRUE(RectifyThroughLensTca(source, mapping, tca, *plain, nullptr, VectorKernels::kNone,
                                        {}, filter));
      for (const VectorKernels kernels : {VectorKernels::kAvx2, VectorKernels::kFastest}) {
        SCOPED_TRACE(std::string(c.name) + ", " + ResampleFilterName(filter) + ", kernels " +
                     std::to_string(static_cast<int>(kernels)));
        auto vec = RectifiedImage::Create(c.width, c.height);
        ASSERT_TRUE(RectifyThroughLensTca(source, mapping, tca, *vec, nullptr, kernels, {}, filter));
        const Difference d = Compare(*plain, *vec);
        EXPECT_LE(d.worst, 1);
        EXPECT_LE(d.differing, 0.02);
      }
    }
  }
}

TEST(LensTcaCut, GivesTheSameBytesOnAnyNumberOfThreads) {
  const std::vector<std::uint32_t> photo = Texture();
  const RectifySource source{photo.data(), kWidth, kHeight, kWidth, kWidth, kHeight, 1, 0, 0};
  const LensDistortion lens({LensModelKind::kPtlens, {0.0219, -0.10642, 0.06233}},
                            LensfunFrame(kWidth, kHeight));
  const LensTca tca(kModels[2].model, lens.frame());
  for (const CutCase& c : kCuts) {
    SCOPED_TRACE(c.name);
    const auto h = Homography::RectangleToQuad(c.width, c.height, c.surface);
    ASSERT_TRUE(h);
    std::vector<std::vector<std::uint32_t>> cuts;
    for (const int threads : {1, 2, 5}) {
      const WorkerPool pool(threads);
      auto out = RectifiedImage::Create(c.width, c.height);
      ASSERT_TRUE(RectifyThroughLensTca(source, LensMapping(*h, lens), tca, *out));
      cuts.emplace_back(out->row(0), out->row(0) + static_cast<std::size_t>(c.width) * c.height);
    }
    EXPECT_EQ(cuts[0], cuts[1]);
    EXPECT_EQ(cuts[0], cuts[2]);
  }
}

}  // namespace
}  // namespace texcut
