// The Mitchell filter's kernels: the plain tap code (plain_taps.h,
// clipped_taps.h) with the Mitchell cubic.
#include "rectify/clipped_taps.h"
#include "rectify/mitchell.h"
#include "rectify/plain_taps.h"
#include "rectify/resample_filter.h"

namespace texcut {

// Taps beyond the source add weight but no colour, so a footprint over the edge darkens.
// MitchellKernel has no kClamps, so an overshooting mean of 258 is cut only by MeanColour, to 255.
std::uint32_t MitchellOrientedPixel(const std::uint32_t* pixels, std::int32_t width,
                                    std::int32_t height, std::ptrdiff_t stride,
                                    const Footprint& fp) {
  return OrientedPixelOf<MitchellKernel>(pixels, width, height, stride, fp);
}

// Column and row weights are computed once each and multiplied; sx and sy are divided by, so
// neither may be zero.
std::uint32_t MitchellAlignedPixel(const std::uint32_t* pixels, std::int32_t width,
                                   std::int32_t height, std::ptrdiff_t stride, double qx,
                                   double qy, double sx, double sy) {
  return AlignedPixelOf<MitchellKernel>(pixels, width, height, stride, qx, qy, sx, sy);
}

// `oriented` has to be a Mitchell kernel too, plain or vector, or two filters would mix.
std::uint32_t MitchellBoundedPixel(OrientedPixelFn oriented, const std::uint32_t* pixels,
                                   std::int32_t width, std::int32_t height, std::ptrdiff_t stride,
                                   const Footprint& fp) {
  return BoundedPixelOf<MitchellKernel>(oriented, pixels, width, height, stride, fp);
}

}  // namespace texcut
