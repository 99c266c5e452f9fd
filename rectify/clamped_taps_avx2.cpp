// The clamped filter's kernels with AVX2: row_taps_avx2.h's code with the
// clamped kernel of eight coordinates and its range (clamped.h).
#if defined(__x86_64__)

#include "rectify/row_taps_avx2.h"

namespace texcut {

using namespace row_avx2;

TEXCUT_AVX2 std::uint32_t ClampedOrientedPixelAvx2(const std::uint32_t* pixels, std::int32_t width,
                                                   std::int32_t height, std::ptrdiff_t stride,
                                                   const Footprint& fp) {
  return OrientedPixelOf<ClampedAvx2>(pixels, width, height, stride, fp);
}

TEXCUT_AVX2 std::int32_t ClampedOutputRowAvx2(const OutputRow& row, std::int32_t* rest) {
  return OutputRowOf<ClampedAvx2>(row, rest);
}

}  // namespace texcut

#endif
