// The cut through a lens against the pinhole cut of the same corners, in
// the same run: the resampling alone, from a 6000 x 4000 picture in memory
// onto the slanted quad of bench/rectify_bench.cpp, through lensfun
// profiles of kit zooms at their widest (the models checked against
// lensfun's to 0.01 px in tests/rectify/lens_model_test.cpp). Each lens
// benchmark also reports `departure_px`: how far, in output pixels, the
// tiles the lens cut is made with stray from the true mapping anywhere.
// BM_CutTca adds the first lens's colour fringes at 18 mm (its profile's
// poly3 TCA): one footprint an output pixel, a place for each channel;
// beside it the three passes it was made of before (each channel through
// its own mapping, then put together), to compare in one run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "bench/bench_picture.h"
#include "rectify/homography.h"
#include "rectify/lens_model.h"
#include "rectify/lens_resampler.h"
#include "rectify/lens_tca.h"
#include "rectify/resampler.h"

namespace {

using namespace texcut;

using bench::kHeight;
using bench::kQuad;
using bench::kWidth;
using bench::Picture;

// lensfun 0.3.3's database at the widest focal length (crop factor as the
// calibration's): Canon EF-S 18-55mm IS II at 18 mm, Sony E PZ 16-50mm at
// 16 mm, Nikon AF-S DX 18-55mm VR at 18 mm.
const RadialModel kLenses[] = {
    {LensModelKind::kPtlens, {0.02504, -0.06883, 0.01502}},
    {LensModelKind::kPtlens, {0.0219, -0.10642, 0.06233}},
    {LensModelKind::kPtlens, {0.000658776, -0.0150048, -0.00123339}},
    // No distortion at all: what the tiles themselves cost.
    {LensModelKind::kPoly5, {0, 0, 0}},
};

// range(0): output side; range(1): -1 for the pinhole cut, else the lens.
void BM_Cut(benchmark::State& state) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  const int which = static_cast<int>(state.range(1));
  const auto& pixels = Picture();
  const RectifySource source{pixels.data(), kWidth, kHeight, kWidth, kWidth, kHeight, 1, 0, 0};
  auto out = RectifiedImage::Create(n, n);
  if (which < 0) {
    const auto h = Homography::RectangleToQuad(n, n, kQuad);
    for (auto _ : state) Rectify(source, *h, *out);
  } else {
    const LensDistortion lens(kLenses[which], LensfunFrame(kWidth, kHeight));
    // The corners clicked where the lens shows them, taken back through it.
    const auto pinhole = UndistortQuad(lens, kQuad, nullptr);
    const auto h = Homography::RectangleToQuad(n, n, *pinhole);
    const LensMapping mapping(*h, lens);
    for (auto _ : state) RectifyThroughLens(source, mapping, *out);
    state.counters["departure_px"] = LensTilesDeparture(mapping, n, n);
  }
  benchmark::DoNotOptimize(out->row(0)[0]);
  state.SetItemsProcessed(state.iterations() * n * n);
}
BENCHMARK(BM_Cut)
    ->ArgsProduct({{256, 1024, 2048, 4096}, {-1, 0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// range(0): output side; range(1): 0 for the lens cut, 1 with its fringes,
// 2 with its fringes in three passes.
void BM_CutTca(benchmark::State& state) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  const auto& pixels = Picture();
  const RectifySource source{pixels.data(), kWidth, kHeight, kWidth, kWidth, kHeight, 1, 0, 0};
  auto out = RectifiedImage::Create(n, n);
  const LensDistortion lens(kLenses[0], LensfunFrame(kWidth, kHeight));
  const LensTca tca({TcaModelKind::kPoly3, {1.000297, 0, -0.000092}, {0.9999149, 0, 0.0000982}},
                    lens.frame());
  const auto pinhole = UndistortQuad(lens, kQuad, nullptr);
  const auto h = Homography::RectangleToQuad(n, n, *pinhole);
  const LensMapping mapping(*h, lens);
  auto channel = RectifiedImage::Create(n, n);
  for (auto _ : state) {
    if (state.range(1) == 0) {
      RectifyThroughLens(source, mapping, *out);
    } else if (state.range(1) == 1) {
      RectifyThroughLensTca(source, mapping, tca, *out);
    } else {
      RectifyThroughLens(source, mapping, *out);
      for (const auto& [shift, mask] : {std::pair{&tca.red, 0xff0000u}, std::pair{&tca.blue, 0xffu}}) {
        RectifyThroughLens(source, mapping.Shifted(*shift), *channel);
        for (std::int32_t v = 0; v < n; ++v) {
          std::uint32_t* to = out->row(v);
          const std::uint32_t* from = channel->row(v);
          for (std::int32_t u = 0; u < n; ++u) to[u] = (to[u] & ~mask) | (from[u] & mask);
        }
      }
    }
  }
  benchmark::DoNotOptimize(out->row(0)[0]);
  state.SetItemsProcessed(state.iterations() * n * n);
}
BENCHMARK(BM_CutTca)
    ->ArgsProduct({{1024, 4096}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
