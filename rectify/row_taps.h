#pragma once

#include <cstddef>
#include <cstdint>

namespace texcut {

// Running sums of a footprint's taps: weights and weighted colours.
struct TapSums {
  float w = 0, r = 0, g = 0, b = 0;
};

// Adds `count` taps along one source row: tap k has kernel coordinates
// (e0 + k de0, e1 + k de1) and weight Lanczos2(e0) x Lanczos2(e1), and the
// colour pixels[k] (0x00RRGGBB), or black when `pixels` is null (taps
// outside the picture still count their weight).
using RowTapsFn = void (*)(const std::uint32_t* pixels, std::int64_t count, float e0, float de0,
                           float e1, float de1, TapSums& sums);

void RowTapsPlain(const std::uint32_t* pixels, std::int64_t count, float e0, float de0, float e1,
                  float de1, TapSums& sums);

// A separable kernel over a source window: columns c0 .. c0 + nx - 1 with
// weights wx, rows r0 .. r0 + ny - 1 with weights wy. wx holds nx weights
// followed by zeros up to a multiple of 8.
struct AlignedWindow {
  const float* wx;
  int nx;
  std::int64_t c0;
  const float* wy;
  int ny;
  std::int64_t r0;
};

// Adds the window's colours weighted by wx[k] wy[r] to `sums` (not the
// weights, which the caller has as the product of their sums). Pixels
// outside the source are black: `pixels` is the source's top row, `width` x
// `height` pixels, rows `stride` words apart.
using AlignedTapsFn = void (*)(const std::uint32_t* pixels, std::int32_t width, std::int32_t height,
                               std::ptrdiff_t stride, const AlignedWindow& window, TapSums& sums);

void AlignedTapsPlain(const std::uint32_t* pixels, std::int32_t width, std::int32_t height,
                      std::ptrdiff_t stride, const AlignedWindow& window, TapSums& sums);

// The largest aligned kernel the vector row code takes: kMaxSmallTaps
// source pixels a side, i.e. widths sx, sy up to kSmallAlignedWidth.
inline constexpr int kMaxSmallTaps = 32;
inline constexpr double kSmallAlignedWidth = 7.75;  // 4 x 7.75 + 1 taps

// One output row for the vector row code: the source, the mapping and
// where the row goes.
struct OutputRow {
  const std::uint32_t* pixels;  // the source: 0x00RRGGBB, `stride` words a row
  std::int32_t width, height;
  std::ptrdiff_t stride;
  const double* h;        // the output-to-picture homography's coefficients
  double inv_scale;       // source pixels per picture pixel
  double left, top;       // source pixel (0, 0) in scaled picture pixels
  double y;               // the row's centre in output coordinates
  std::uint32_t* out;     // the row's pixels
  std::int32_t count;     // how many
  double aligned_slant;   // see kAlignedSlant
};

// Does every pixel of the row whose footprint is aligned and at most
// kSmallAlignedWidth wide each way (most pixels of most cuts) with the
// aligned kernel, as the plain code would to float rounding; lists the
// others' columns in `rest` and returns how many there are.
using OutputRowFn = std::int32_t (*)(const OutputRow& row, std::int32_t* rest);

// The fastest version this processor runs (AVX2 with FMA where present).
// Same weights as the plain one; only the order of the sums differs.
RowTapsFn PickRowTaps();
AlignedTapsFn PickAlignedTaps();
OutputRowFn PickOutputRow();  // null without AVX2

}  // namespace texcut
