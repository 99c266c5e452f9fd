// The clamped filter's oriented kernel with AVX-512 (row_taps_avx512.h),
// its range held in lanes as its taps are weighed.
#if defined(__x86_64__)

#include "rectify/row_taps_avx512.h"

namespace texcut {

TEXCUT_AVX512 std::uint32_t ClampedOrientedPixelAvx512(const std::uint32_t* pixels,
                                                       std::int32_t width, std::int32_t height,
                                                       std::ptrdiff_t stride, const Footprint& fp) {
  return row_avx512::OrientedPixelOf<row_avx512::ClampedAvx512>(pixels, width, height, stride, fp);
}

}  // namespace texcut

#endif
