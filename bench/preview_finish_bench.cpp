// The precise editor's exact preview with and without the finishing steps,
// at the preview's size (320 pixels a side, 640 on a HiDPI monitor), cut
// from a 24-megapixel picture of lit bricks: what letting go of a corner
// costs before the preview is there (issue target: 200 ms). Compare the
// finished rows with the plain one of the same run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>

#include "app/precise/finished_preview.h"
#include "app/precise/picture_pyramid.h"

namespace {

using texcut::FinishOptions;
using texcut::LightMode;

// Bricks under a gradient and a vignette, with grain: structure for the
// tiling to find and light for even light to take out.
const texcut::PicturePyramid& Pyramid() {
  static const auto picture = [] {
    constexpr std::int32_t w = 6000, h = 4000;
    auto image = texcut::SourceImage::Create(texcut::SourceKind::kBitmap, w, h);
    std::mt19937 rng(7);
    for (std::int32_t y = 0; y < h; ++y) {
      for (std::int32_t x = 0; x < w; ++x) {
        const std::int32_t course = y / 90, shift = (course % 2) * 95;
        const bool mortar = y % 90 < 10 || (x + shift) % 190 < 10;
        const double light = 0.55 + 0.35 * x / w - 0.3 * std::hypot(x - w / 2.0, y - h / 2.0) / w;
        const double base = (mortar ? 170 : 120) * light + static_cast<int>(rng() % 24);
        const auto c = [&](double f) {
          return static_cast<std::uint32_t>(std::clamp(base * f, 0.0, 255.0));
        };
        image->row(y)[x] = c(1.1) << 16 | c(0.75) << 8 | c(0.6);
      }
    }
    return image;
  }();
  static const texcut::PicturePyramid pyramid(*picture);
  return pyramid;
}

void Preview(benchmark::State& state, FinishOptions finish) {
  const auto& pyramid = Pyramid();
  // A wall seen at an angle over much of the picture, cut to 1024 x 1024.
  const texcut::Quad corners{{texcut::PointF{900, 600}, texcut::PointF{5200, 350},
                              texcut::PointF{5500, 3700}, texcut::PointF{700, 3400}}};
  const texcut::PreviewRequest request{corners, texcut::Mapping::kProjective, {1024, 1024},
                                       static_cast<std::int32_t>(state.range(0)), true};
  for (auto _ : state) {
    auto image = texcut::RenderFinishedPreview(pyramid, request, finish);
    if (!image) state.SkipWithError("no preview");
    benchmark::DoNotOptimize(image);
  }
}

void BM_ExactPreview(benchmark::State& s) { Preview(s, {}); }
void BM_ExactPreviewEvenLight(benchmark::State& s) { Preview(s, {LightMode::kFlat, 0, false}); }
void BM_ExactPreviewTileable(benchmark::State& s) { Preview(s, {LightMode::kAsShot, 0, true}); }
void BM_ExactPreviewBoth(benchmark::State& s) { Preview(s, {LightMode::kFlat, 0, true}); }

}  // namespace

BENCHMARK(BM_ExactPreview)->Arg(320)->Arg(640)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExactPreviewEvenLight)->Arg(320)->Arg(640)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExactPreviewTileable)->Arg(320)->Arg(640)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExactPreviewBoth)->Arg(320)->Arg(640)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
