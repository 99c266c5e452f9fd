/*
 * Instantiates the clipped-footprint template for the Lanczos-3 kernel as an ordinary function.
 */
#include "rectify/clipped_footprint.h"

#include "rectify/clipped_taps.h"
#include "rectify/lanczos3.h"

namespace texcut {

std::uint32_t BoundedOrientedPixel(OrientedPixelFn oriented, const std::uint32_t* pixels,
                                   std::int32_t width, std::int32_t height, std::ptrdiff_t stride,
                                   const Footprint& fp) {
  // `oriented` must weigh with this same kernel, since large footprints crossing the edge skip it
  // and are summed here.
  return BoundedPixelOf<Lanczos3Kernel>(oriented, pixels, width, height, stride, fp);
}

}  // namespace texcut
