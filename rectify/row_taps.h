#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "rectify/footprint.h"
#include "rectify/lanczos3.h"

namespace texcut {

// The output pixel (0x00RRGGBB) of a footprint whose kernel lies along the
// output's axes: the mean of the source pixels under it, weighted by
// Lanczos3(e0) x Lanczos3(e1) with e = a (x - q); pixels outside the source
// are black.
using OrientedPixelFn = std::uint32_t (*)(const std::uint32_t* pixels, std::int32_t width,
                                          std::int32_t height, std::ptrdiff_t stride,
                                          const Footprint& fp);
std::uint32_t OrientedPixelPlain(const std::uint32_t* pixels, std::int32_t width,
                                 std::int32_t height, std::ptrdiff_t stride,
                                 const Footprint& fp);

// The columns of a footprint's source rows, top to bottom, where both
// kernel coordinates lie within the kernel: [first, last], empty when last <
// first. Each kernel coordinate bounds a row's columns by two lines in the
// row's offset from the centre; the walk moves them by fixed steps, with no
// division per row.
// Kernel::kLobes: the kernel's reach in kernel units (Lanczos3Kernel's for
// Lanczos-3, whose kernels use FootprintRows).
struct RowSpan {
  std::int64_t first, last;
};
template <class Kernel>
class FootprintRowsOf {
 public:
  // Starting at source row `row`. With `widen`, each kernel coordinate's
  // reach is that much more (widen[0] for the first, widen[1] for the
  // second): the columns of kernels laid a little apart about several
  // centres at once; fp.rx must then bound those too.
  FootprintRowsOf(const Footprint& fp, std::int64_t row, const double* widen = nullptr)
      : qx_(fp.qx), rx_(fp.rx) {
    const double dy = static_cast<double>(row) + 0.5 - fp.qy;
    constexpr double kLobes = Kernel::kLobes;
    strips_[0] = Strip(fp.a.a, fp.a.b, dy, widen != nullptr ? kLobes + widen[0] : kLobes);
    strips_[1] = Strip(fp.a.c, fp.a.d, dy, widen != nullptr ? kLobes + widen[1] : kLobes);
  }

  // The current row's span; then on to the next row.
  RowSpan Next() {
    double lo = -rx_, hi = rx_;
    for (Strip& s : strips_) {
      lo = std::max(lo, s.lo);
      hi = std::min(hi, s.hi);
      s.lo += s.step;
      s.hi += s.step;
      if (s.fixed) {
        // A coordinate the column does not change: the row lies within it
        // whole or not at all.
        if (!(std::abs(s.offset) < s.lobes)) hi = lo - 1;
        s.offset += s.step_offset;
      }
    }
    if (hi < lo) return {0, -1};
    return {Ceil(qx_ + lo - 0.5), Floor(qx_ + hi - 0.5)};
  }

 private:
  // |m dx + n dy| < lobes: dx between lo and hi.
  struct Strip {
    Strip() = default;
    Strip(double m, double n, double dy, double reach) : lobes(reach) {
      if (m == 0) {
        fixed = true;
        offset = n * dy;
        step_offset = n;
        return;
      }
      const double im = 1 / m;
      const double b0 = (-reach - n * dy) * im, b1 = (reach - n * dy) * im;
      lo = std::min(b0, b1);
      hi = std::max(b0, b1);
      step = -n * im;
    }
    double lobes = Kernel::kLobes;
    double lo = -INFINITY, hi = INFINITY, step = 0;
    bool fixed = false;
    double offset = 0, step_offset = 0;
  };

  // Whole-number bounds without a library call; the values are finite.
  static std::int64_t Floor(double v) {
    const auto t = static_cast<std::int64_t>(v);
    return t - (static_cast<double>(t) > v);
  }
  static std::int64_t Ceil(double v) {
    const auto t = static_cast<std::int64_t>(v);
    return t + (static_cast<double>(t) < v);
  }

  double qx_, rx_;
  Strip strips_[2];
};
using FootprintRows = FootprintRowsOf<Lanczos3Kernel>;

// The spans of up to kPlannedRows rows of a footprint, each with its first
// tap's kernel coordinates. The vector kernels work these out a few dozen
// rows at a time before the rows' taps: the spans' scalar steps
// (conversions, rounding) form long chains that would otherwise hold up
// each row's vector work (1.15 x on footprints of 3 to 8 source pixels).
inline constexpr int kPlannedRows = 64;
struct PlannedRows {
  int count = 0;
  std::int64_t row[kPlannedRows], first[kPlannedRows], taps[kPlannedRows];
  float e0[kPlannedRows], e1[kPlannedRows];
};

// Rows [from, to) of the footprint, where `spans` is at row `from`; rows
// the kernel leaves empty are left out.
template <class Kernel>
[[gnu::always_inline]] inline void PlanRows(const Footprint& fp, std::int64_t from,
                                           std::int64_t to, FootprintRowsOf<Kernel>& spans,
                                           PlannedRows& plan) {
  plan.count = 0;
  for (std::int64_t j = from; j < to; ++j) {
    const RowSpan span = spans.Next();
    if (span.last < span.first) continue;
    const double dy = static_cast<double>(j) + 0.5 - fp.qy;
    const double dx = static_cast<double>(span.first) + 0.5 - fp.qx;
    const int i = plan.count++;
    plan.row[i] = j;
    plan.first[i] = span.first;
    plan.taps[i] = span.last - span.first + 1;
    plan.e0[i] = static_cast<float>(fp.a.a * dx + fp.a.b * dy);
    plan.e1[i] = static_cast<float>(fp.a.c * dx + fp.a.d * dy);
  }
}

// The most taps an aligned kernel takes a side: 2 lobes x kMaxAlignedWidth
// + 1, raised to a multiple of 8.
inline constexpr int kMaxAlignedTaps =
    (2 * kLanczosLobes * static_cast<int>(kMaxAlignedWidth) + 1 + 7) / 8 * 8;

// The source pixels an aligned kernel centred at (qx, qy), sx by sy pixels
// a unit, reaches: columns c0 .. c0 + nx - 1, rows r0 .. r0 + ny - 1.
struct AlignedWindow {
  std::int64_t c0, r0;
  int nx, ny;
};
template <class Kernel = Lanczos3Kernel>
inline AlignedWindow AlignedWindowAt(double qx, double qy, double sx, double sy) {
  constexpr double kLobes = Kernel::kLobes;
  const auto c0 = static_cast<std::int64_t>(std::ceil(qx - kLobes * sx - 0.5));
  const auto c1 = static_cast<std::int64_t>(std::floor(qx + kLobes * sx - 0.5));
  const auto r0 = static_cast<std::int64_t>(std::ceil(qy - kLobes * sy - 0.5));
  const auto r1 = static_cast<std::int64_t>(std::floor(qy + kLobes * sy - 0.5));
  return {c0, r0, static_cast<int>(std::min<std::int64_t>(c1 - c0 + 1, kMaxAlignedTaps)),
          static_cast<int>(std::min<std::int64_t>(r1 - r0 + 1, kMaxAlignedTaps))};
}

// An aligned footprint (see Footprint): the output pixel (0x00RRGGBB) from
// the source pixels around source point (qx, qy), weighted by the kernel
// along the source's axes, sx by sy pixels a unit; pixels outside the
// source are black.
std::uint32_t AlignedPixelPlain(const std::uint32_t* pixels, std::int32_t width,
                                std::int32_t height, std::ptrdiff_t stride, double qx, double qy,
                                double sx, double sy);

// One piece of an output row for the vector row code: the source, the
// mapping and where the row goes.
struct OutputRow {
  const std::uint32_t* pixels;  // the source: 0x00RRGGBB, `stride` words a row
  std::int32_t width, height;
  std::ptrdiff_t stride;
  const double* h;     // the output-to-picture homography's coefficients
  double inv_scale;    // source pixels per picture pixel
  double left, top;    // source pixel (0, 0) in scaled picture pixels
  double y;            // the row's centre in output coordinates
  std::uint32_t* out;  // the row's pixels
  std::int32_t from, to;  // the columns to make: [from, to)
};

// The oriented kernel of a footprint laid about a centre of each channel's
// own (qx, qy: blue, green, red; fp's own centre green's): each channel's
// value the one the oriented kernel gives it there.
using OrientedChannelsFn = std::uint32_t (*)(const std::uint32_t* pixels, std::int32_t width,
                                             std::int32_t height, std::ptrdiff_t stride,
                                             const Footprint& fp, const double* qx,
                                             const double* qy);

// Does every pixel of the row whose footprint is aligned (see Footprint) as
// AlignedPixelPlain would, to float rounding; lists the others' columns in
// `rest` and returns how many there are.
using OutputRowFn = std::int32_t (*)(const OutputRow& row, std::int32_t* rest);

// Which kernels to use: the plain code, the AVX2 ones, or the fastest this
// processor runs (AVX-512 for oriented footprints where present). Each falls
// back to the one before where the processor lacks it. Same weights as the
// plain code; only the order of the sums differs. The environment variable
// kKernelsVariable set to "avx2" or "plain" makes kFastest those.
enum class VectorKernels { kNone, kAvx2, kFastest };
inline constexpr const char* kKernelsVariable = "TEXCUT_KERNELS";
OrientedPixelFn PickOrientedPixel(VectorKernels kernels);
OutputRowFn PickOutputRow(VectorKernels kernels);  // null without AVX2
// The oriented kernel of one channel alone (0 blue, 1 green, 2 red; the
// others 0), for cuts that lay each channel's taps apart: the vector
// kernels' own, or the plain one of all channels.
OrientedPixelFn PickOrientedChannel(VectorKernels kernels, int channel);
// Which of them `kernels` comes to on this processor and under
// kKernelsVariable: kNone for the plain code, kAvx2, or kFastest for
// AVX-512; for other filters' kernels to choose as these do.
VectorKernels KernelsRun(VectorKernels kernels);

}  // namespace texcut
