// The Mitchell filter's kernels with AVX2: row_taps_avx2.h's code with the
// Mitchell cubic of eight coordinates.
#if defined(__x86_64__)

#include "rectify/row_taps_avx2.h"

namespace texcut {

using namespace row_avx2;

// Chosen by PickFilterKernels only when KernelsRun answers kAvx2, since these instructions fault
// on a processor without AVX2.
TEXCUT_AVX2 std::uint32_t MitchellOrientedPixelAvx2(const std::uint32_t* pixels, std::int32_t width,
                                                   std::int32_t height, std::ptrdiff_t stride,
                                                   const Footprint& fp) {
  return OrientedPixelOf<MitchellAvx2>(pixels, width, height, stride, fp);
}

namespace {
// kChannels is a bit mask, so entry i of the table below is built with 1 << i: red, entry 2, takes
// 4.
template <int kChannels>
TEXCUT_AVX2 std::uint32_t MitchellOrientedChannelAvx2(const std::uint32_t* pixels,
                                                     std::int32_t width, std::int32_t height,
                                                     std::ptrdiff_t stride, const Footprint& fp) {
  return OrientedPixelOf<MitchellAvx2, kChannels>(pixels, width, height, stride, fp);
}
}  // namespace

// Blue, green and red alone.
extern const OrientedPixelFn kMitchellOrientedChannelsAvx2[3] = {
    MitchellOrientedChannelAvx2<1>, MitchellOrientedChannelAvx2<2>, MitchellOrientedChannelAvx2<4>};

// Returns how many columns it left and lists them in `rest`, which needs room for the whole of c0
// to c1. After a return of 3, Rectify computes rest[0] to rest[2] one pixel at a time.
TEXCUT_AVX2 std::int32_t MitchellOutputRowAvx2(const OutputRow& row, std::int32_t* rest) {
  return OutputRowOf<MitchellAvx2>(row, rest);
}

}  // namespace texcut

#endif
