#pragma once

#include <cstddef>
#include <cstdint>

#include "rectify/footprint.h"
#include "rectify/row_taps.h"

namespace texcut {

// A footprint crossing the source's edge with more taps than this (its
// bounding box, about 64 x 64 source pixels: the mapping shrinks ten times
// or more) is summed over the source's pixels alone. Its taps outside, all
// black, count only by their weight, which is then the kernel's integral
// over the plane instead of its sum over every outside tap: a quad whose
// corners lie far outside the picture no longer costs time in proportion
// to its area. Footprints that large sample the kernel so finely that sum
// and integral agree to float rounding.
inline constexpr double kClipTaps = 4096;

// The output pixel of a footprint the oriented kernel would take: black
// without a look at a pixel when it lies wholly outside the source, the
// kernel's own pixel when it lies inside or is small, and otherwise the sum
// over the source's pixels alone (see kClipTaps).
std::uint32_t BoundedOrientedPixel(OrientedPixelFn oriented, const std::uint32_t* pixels,
                                   std::int32_t width, std::int32_t height, std::ptrdiff_t stride,
                                   const Footprint& fp);

}  // namespace texcut
