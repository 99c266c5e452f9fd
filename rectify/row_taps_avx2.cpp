// The kernels of row_taps.cpp with AVX2: the Lanczos-3 polynomial on eight
// coordinates at once, neighbouring pixels by one load. Weights are the
// plain version's to float rounding (the oriented kernel's to within 1e-6:
// it multiplies the kernel's root factors out). The code is row_taps_avx2.h's,
// which the Mitchell filter's kernels share.
#if defined(__x86_64__)

#include "rectify/row_taps_avx2.h"

namespace texcut {

using namespace row_avx2;

TEXCUT_AVX2 std::uint32_t OrientedPixelAvx2(const std::uint32_t* pixels, std::int32_t width,
                                           std::int32_t height, std::ptrdiff_t stride,
                                           const Footprint& fp) {
  return OrientedPixelOf<Lanczos3Avx2>(pixels, width, height, stride, fp);
}

namespace {
template <int kChannels>
TEXCUT_AVX2 std::uint32_t OrientedChannelAvx2(const std::uint32_t* pixels, std::int32_t width,
                                             std::int32_t height, std::ptrdiff_t stride,
                                             const Footprint& fp) {
  return OrientedPixelOf<Lanczos3Avx2, kChannels>(pixels, width, height, stride, fp);
}
}  // namespace

// Blue, green and red alone.
extern const OrientedPixelFn kOrientedChannelsAvx2[3] = {OrientedChannelAvx2<1>, OrientedChannelAvx2<2>,
                                                        OrientedChannelAvx2<4>};

TEXCUT_AVX2 std::int32_t OutputRowAvx2(const OutputRow& row, std::int32_t* rest) {
  return OutputRowOf<Lanczos3Avx2>(row, rest);
}

}  // namespace texcut

#endif
