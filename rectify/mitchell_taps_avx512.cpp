// The Mitchell filter's oriented kernel with AVX-512 (row_taps_avx512.h).
#if defined(__x86_64__)

#include "rectify/row_taps_avx512.h"

namespace texcut {

// Takes the same arguments as the plain MitchellOrientedPixel, so it fits the same OrientedPixelFn
// slot. There is no row kernel beside it: PickFilterKernels pairs it with MitchellOutputRowAvx2,
// so a processor that runs this one has to have AVX2 as well.
TEXCUT_AVX512 std::uint32_t MitchellOrientedPixelAvx512(const std::uint32_t* pixels,
                                                       std::int32_t width, std::int32_t height,
                                                       std::ptrdiff_t stride, const Footprint& fp) {
  return row_avx512::OrientedPixelOf<row_avx512::MitchellAvx512>(pixels, width, height, stride, fp);
}

namespace {
// One instance for each mask 1, 2 and 4. The table below must keep that order, because callers
// index oriented_channel as blue, green, red.
template <int kChannels>
TEXCUT_AVX512 std::uint32_t MitchellOrientedChannelAvx512(const std::uint32_t* pixels,
                                                         std::int32_t width, std::int32_t height,
                                                         std::ptrdiff_t stride, const Footprint& fp) {
  return row_avx512::OrientedPixelOf<row_avx512::MitchellAvx512, kChannels>(pixels, width, height,
                                                                           stride, fp);
}
}  // namespace

// Blue, green and red alone.
extern const OrientedPixelFn kMitchellOrientedChannelsAvx512[3] = {
    MitchellOrientedChannelAvx512<1>, MitchellOrientedChannelAvx512<2>,
    MitchellOrientedChannelAvx512<4>};

}  // namespace texcut

#endif
