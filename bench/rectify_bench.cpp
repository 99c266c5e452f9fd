// The resampling alone, from a 6000 x 4000 picture in memory onto the
// slanted quad of bench/extract_bench.sh, against OpenCV's warpPerspective
// (bilinear and Lanczos-4) on the same picture in the same run, when OpenCV
// is there. Both use two threads.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "bench/bench_picture.h"
#include "rectify/homography.h"
#include "rectify/resample_filter.h"
#include "rectify/resampler.h"

#ifdef TEXCUT_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

using namespace texcut;

using bench::kHeight;
using bench::kQuad;
using bench::kWidth;
using bench::Picture;

// The quad shrunk about its first corner by `divisor`: the same footprints
// at 1/divisor of the output size.
Quad Shrunk(int divisor) {
  Quad q = kQuad;
  for (PointF& p : q.p) {
    p.x = kQuad.p[0].x + (p.x - kQuad.p[0].x) / divisor;
    p.y = kQuad.p[0].y + (p.y - kQuad.p[0].y) / divisor;
  }
  return q;
}

// range(0): output side; range(1): the quad shrunk by this much; range(2):
// 0 for the fastest kernels the processor runs, 1 for the AVX2 ones, to
// compare the two in one run.
void BM_Rectify(benchmark::State& state) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  const auto& pixels = Picture();
  const RectifySource source{pixels.data(), kWidth, kHeight, kWidth, kWidth, kHeight, 1, 0, 0};
  const auto h = *Homography::RectangleToQuad(n, n, Shrunk(static_cast<int>(state.range(1))));
  auto out = RectifiedImage::Create(n, n);
  for (auto _ : state) {
    Rectify(source, h, *out, nullptr,
            state.range(2) == 1 ? VectorKernels::kAvx2 : VectorKernels::kFastest);
    benchmark::DoNotOptimize(out->row(0));
  }
  state.counters["ns_per_pixel"] = benchmark::Counter(
      static_cast<double>(n) * n * state.iterations() * 1e-9, benchmark::Counter::kIsRate |
                                                              benchmark::Counter::kInvert);
}
// 4096, 1024 and 512 from the whole quad; 1024 from a quarter of it has the
// footprints of 4096, on a sixteenth of the pixels.
BENCHMARK(BM_Rectify)
    ->Args({512, 1, 0})
    ->Args({512, 1, 1})
    ->Args({1024, 1, 0})
    ->Args({1024, 1, 1})
    ->Args({4096, 1, 0})
    ->Args({4096, 1, 1})
    ->Args({1024, 4, 0})
    ->Args({1024, 8, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The bench quad shrunk to 0.8 and turned by 30 degrees about the
// picture's centre, inside the picture still (its outputs then lie far from
// the picture's axes: oriented kernels where the mapping shrinks,
// interpolation where it enlarges); range(0): output side, range(1): 0 for
// the fastest kernels, 1 for the AVX2 ones.
void BM_RectifyTurned(benchmark::State& state) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  const auto& pixels = Picture();
  const RectifySource source{pixels.data(), kWidth, kHeight, kWidth, kWidth, kHeight, 1, 0, 0};
  Quad q = kQuad;
  const double cx = kWidth / 2.0, cy = kHeight / 2.0, c = std::cos(0.5236), s = std::sin(0.5236);
  for (PointF& p : q.p) {
    const double x = 0.8 * (p.x - cx), y = 0.8 * (p.y - cy);
    p = {cx + x * c - y * s, cy + x * s + y * c};
  }
  const auto h = *Homography::RectangleToQuad(n, n, q);
  auto out = RectifiedImage::Create(n, n);
  for (auto _ : state) {
    Rectify(source, h, *out, nullptr,
            state.range(1) == 1 ? VectorKernels::kAvx2 : VectorKernels::kFastest);
    benchmark::DoNotOptimize(out->row(0));
  }
  state.counters["ns_per_pixel"] = benchmark::Counter(
      static_cast<double>(n) * n * state.iterations() * 1e-9, benchmark::Counter::kIsRate |
                                                              benchmark::Counter::kInvert);
}
BENCHMARK(BM_RectifyTurned)
    ->Args({1024, 0})
    ->Args({1024, 1})
    ->Args({4096, 0})
    ->Args({4096, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Each filter on the same quads with each set of kernels: range(0) output
// side, range(1) 0 for the bench quad, 1 for it turned (BM_RectifyTurned's),
// range(2) the filter (0 Lanczos-3, 1 clamped, 2 Mitchell), range(3) 0 for
// the fastest kernels, 1 for the AVX2 ones, 2 for the plain code, to
// compare them in one run.
void BM_RectifyFilter(benchmark::State& state) {
  const auto n = static_cast<std::int32_t>(state.range(0));
  const auto& pixels = Picture();
  const RectifySource source{pixels.data(), kWidth, kHeight, kWidth, kWidth, kHeight, 1, 0, 0};
  Quad q = kQuad;
  if (state.range(1) == 1) {
    const double cx = kWidth / 2.0, cy = kHeight / 2.0, c = std::cos(0.5236), s = std::sin(0.5236);
    for (PointF& p : q.p) {
      const double x = 0.8 * (p.x - cx), y = 0.8 * (p.y - cy);
      p = {cx + x * c - y * s, cy + x * s + y * c};
    }
  }
  const ResampleFilter filters[] = {ResampleFilter::kLanczos3, ResampleFilter::kClamped,
                                    ResampleFilter::kMitchell};
  const ResampleFilter filter = filters[state.range(2)];
  state.SetLabel(ResampleFilterName(filter));
  const VectorKernels kernels[] = {VectorKernels::kFastest, VectorKernels::kAvx2, VectorKernels::kNone};
  const auto h = *Homography::RectangleToQuad(n, n, q);
  auto out = RectifiedImage::Create(n, n);
  for (auto _ : state) {
    Rectify(source, h, *out, nullptr, kernels[state.range(3)], {}, filter);
    benchmark::DoNotOptimize(out->row(0));
  }
  state.counters["ns_per_pixel"] = benchmark::Counter(
      static_cast<double>(n) * n * state.iterations() * 1e-9, benchmark::Counter::kIsRate |
                                                              benchmark::Counter::kInvert);
}
BENCHMARK(BM_RectifyFilter)
    ->ArgsProduct({{1024, 4096}, {0, 1}, {0, 1, 2}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

#ifdef TEXCUT_BENCH_OPENCV
void BM_OpenCvWarp(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  const int interpolation = static_cast<int>(state.range(1));
  cv::setNumThreads(2);
  const cv::Mat picture(kHeight, kWidth, CV_8UC4, const_cast<std::uint32_t*>(Picture().data()));
  cv::Point2f from[4], to[4];
  for (int i = 0; i < 4; ++i) from[i] = {static_cast<float>(kQuad.p[i].x) - 0.5f, static_cast<float>(kQuad.p[i].y) - 0.5f};
  to[0] = {-0.5f, -0.5f};
  to[1] = {n - 0.5f, -0.5f};
  to[2] = {n - 0.5f, n - 0.5f};
  to[3] = {-0.5f, n - 0.5f};
  const cv::Mat m = cv::getPerspectiveTransform(from, to);
  cv::Mat out(n, n, CV_8UC4);
  for (auto _ : state) {
    cv::warpPerspective(picture, out, m, out.size(), interpolation);
    benchmark::DoNotOptimize(out.data);
  }
  state.counters["ns_per_pixel"] = benchmark::Counter(
      static_cast<double>(n) * n * state.iterations() * 1e-9, benchmark::Counter::kIsRate |
                                                              benchmark::Counter::kInvert);
}
BENCHMARK(BM_OpenCvWarp)
    ->Args({1024, cv::INTER_LINEAR})
    ->Args({4096, cv::INTER_LINEAR})
    ->Args({1024, cv::INTER_LANCZOS4})
    ->Args({4096, cv::INTER_LANCZOS4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
#endif

}  // namespace

BENCHMARK_MAIN();
