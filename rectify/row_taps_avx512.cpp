// The oriented kernel of row_taps.cpp with AVX-512 (row_taps_avx512.h).
#if defined(__x86_64__)

#include "rectify/row_taps_avx512.h"

namespace texcut {

// Builds the Lanczos-3 oriented kernel, for whole pixels and for single channels, by inlining the
// shared template into plain functions. Each needs TEXCUT_AVX512, since an always_inline template
// can't be inlined into a function lacking its target features.
TEXCUT_AVX512 std::uint32_t OrientedPixelAvx512(const std::uint32_t* pixels, std::int32_t width,
                                               std::int32_t height, std::ptrdiff_t stride,
                                               const Footprint& fp) {
  // kChannels defaults to 7 (1 + 2 + 4), so all three colours are summed.
  return row_avx512::OrientedPixelOf<row_avx512::Lanczos3Avx512>(pixels, width, height, stride, fp);
}

namespace {
// kChannels is a bit mask, not an index: the third table entry, red, is 4. Unselected channels'
// sums stay 0.
template <int kChannels>
TEXCUT_AVX512 std::uint32_t OrientedChannelAvx512(const std::uint32_t* pixels, std::int32_t width,
                                                 std::int32_t height, std::ptrdiff_t stride,
                                                 const Footprint& fp) {
  // A mask other than 7 compiles only because Lanczos3Avx512's Range is NoWindow.
  return row_avx512::OrientedPixelOf<row_avx512::Lanczos3Avx512, kChannels>(pixels, width, height,
                                                                           stride, fp);
}
}  // namespace

// Blue, green and red alone.
extern const OrientedPixelFn kOrientedChannelsAvx512[3] = {
    OrientedChannelAvx512<1>, OrientedChannelAvx512<2>, OrientedChannelAvx512<4>};

}  // namespace texcut

#endif
