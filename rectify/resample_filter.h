#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "rectify/row_taps.h"

namespace texcut {

// The perspective cut's footprint filter: Lanczos-3 (lanczos3.h, the
// sharpest), the Mitchell-Netravali cubic (mitchell.h), softer but without
// Lanczos-3's ringing on high-contrast edges, or the clamped Lanczos kernel
// (clamped.h), between the two in sharpness and held within the range of
// the pixels it covers, so that it does not ring.
enum class ResampleFilter { kLanczos3, kMitchell, kClamped };

// The filter a cut takes unless told otherwise: the clamped one, the only
// one at or above the best of OpenCV and ImageMagick on every scene of the
// fidelity benchmark against both a box and a Lanczos truth
// (docs/fidelity.md). Lanczos-3 was the default before it, and a corner
// file that names no filter is cut with Lanczos-3, as it was when written.
inline constexpr ResampleFilter kDefaultResampleFilter = ResampleFilter::kClamped;

// "lanczos3", "mitchell" and "clamped", as the command line and corner
// files spell them; nothing for any other name.
const char* ResampleFilterName(ResampleFilter filter);
std::optional<ResampleFilter> ResampleFilterFromName(const std::string& name);

// An aligned footprint's pixel (AlignedPixelPlain's form), and a footprint
// crossing the source's edge summed over the source's pixels alone
// (BoundedOrientedPixel's form).
using AlignedPixelFn = std::uint32_t (*)(const std::uint32_t* pixels, std::int32_t width,
                                         std::int32_t height, std::ptrdiff_t stride, double qx,
                                         double qy, double sx, double sy);
using BoundedPixelFn = std::uint32_t (*)(OrientedPixelFn oriented, const std::uint32_t* pixels,
                                         std::int32_t width, std::int32_t height,
                                         std::ptrdiff_t stride, const Footprint& fp);

// The kernels a cut with one filter runs: its reach in kernel units (the
// footprints' lobes), its oriented and aligned pixels, its bounded oriented
// pixel and the vector row code where the filter has one (null: every
// pixel goes through the others). Lanczos-3's are PickOrientedPixel's and
// PickOutputRow's; Mitchell's and the clamped filter's are their twins
// with those filters' kernels (mitchell_taps*.cpp, clamped_taps*.cpp),
// chosen alike.
struct FilterKernels {
  double lobes;
  OrientedPixelFn oriented;
  OutputRowFn output_row;
  AlignedPixelFn aligned;
  BoundedPixelFn bounded;
  // The oriented pixel of one channel alone, blue, green, red (the others
  // 0), where the vector kernels have them; else `oriented`.
  OrientedPixelFn oriented_channel[3];
};
FilterKernels PickFilterKernels(ResampleFilter filter, VectorKernels kernels);

// The Mitchell filter's plain kernels (filter_taps.cpp), as the
// Lanczos-3 ones in row_taps.h and clipped_footprint.h.
std::uint32_t MitchellOrientedPixel(const std::uint32_t* pixels, std::int32_t width,
                                    std::int32_t height, std::ptrdiff_t stride,
                                    const Footprint& fp);
std::uint32_t MitchellAlignedPixel(const std::uint32_t* pixels, std::int32_t width,
                                   std::int32_t height, std::ptrdiff_t stride, double qx,
                                   double qy, double sx, double sy);
std::uint32_t MitchellBoundedPixel(OrientedPixelFn oriented, const std::uint32_t* pixels,
                                   std::int32_t width, std::int32_t height, std::ptrdiff_t stride,
                                   const Footprint& fp);

// The clamped filter's kernels (filter_taps.cpp): its plain ones, and its
// vector ones where `kernels` and the processor allow, as Lanczos-3's are
// chosen.
FilterKernels ClampedKernels(VectorKernels kernels);

}  // namespace texcut
