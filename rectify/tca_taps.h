#pragma once

#include <cstddef>
#include <cstdint>

#include "rectify/footprint.h"
#include "rectify/resample_filter.h"
#include "rectify/row_taps.h"

namespace texcut {

// The cut with colour fringes takes one footprint an output pixel, green's,
// and lays it about a centre of each channel's own: the kernel's shape is
// shared, only where its taps fall differs. Channels are numbered as the
// bytes of 0x00RRGGBB from the lowest: 0 blue, 1 green, 2 red.
struct ChannelCentres {
  double qx[3], qy[3];
};

// The pixel of green's footprint `fp` (its own centre unused) with each
// channel's taps about that channel's centre, through the filter's
// per-pixel kernels: each channel's value is the one its kernel gives
// there.
// `channels`, where not null, makes oriented footprints whose taps need no
// clipping (kClipTaps) for all three channels at once.
std::uint32_t TcaPixel(const FilterKernels& k, OrientedChannelsFn channels,
                       const std::uint32_t* pixels, std::int32_t width, std::int32_t height,
                       std::ptrdiff_t stride, const Footprint& fp, const ChannelCentres& centres);

// The vector kernels' OrientedChannelsFn for the filter; null for the
// plain code, and for the clamped filter (its channels then go one by one
// through its own kernels).
OrientedChannelsFn PickTcaOriented(ResampleFilter filter, VectorKernels kernels);

// One piece of an output row of the cut with colour fringes for the vector
// row code: green's mapping in `row`, blue's and red's homographies (to
// picture coordinates, as row.h).
struct TcaOutputRow {
  OutputRow row;
  const double* blue_h;
  const double* red_h;
};

// Makes every pixel of the row whose (green) footprint is aligned, as
// TcaPixel would to float rounding; lists the others' columns in `rest`
// and returns how many there are.
using TcaOutputRowFn = std::int32_t (*)(const TcaOutputRow& row, std::int32_t* rest);
// Null where the filter (the clamped one) or the processor has none, or
// `kernels` asks for the plain code.
TcaOutputRowFn PickTcaOutputRow(ResampleFilter filter, VectorKernels kernels);

}  // namespace texcut
