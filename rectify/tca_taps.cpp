#include "rectify/tca_taps.h"

namespace texcut {

#if defined(__x86_64__)
// In tca_row_avx2.cpp.
std::int32_t TcaOutputRowAvx2(const TcaOutputRow& row, std::int32_t* rest);
std::int32_t TcaOutputRowMitchellAvx2(const TcaOutputRow& row, std::int32_t* rest);
#endif

std::uint32_t TcaPixel(const FilterKernels& k, const std::uint32_t* pixels, std::int32_t width,
                       std::int32_t height, std::ptrdiff_t stride, const Footprint& fp,
                       const ChannelCentres& centres) {
  std::uint32_t out = 0;
  Footprint channel = fp;
  for (int c = 0; c < 3; ++c) {
    channel.qx = centres.qx[c];
    channel.qy = centres.qy[c];
    const std::uint32_t v =
        fp.aligned ? k.aligned(pixels, width, height, stride, channel.qx, channel.qy, fp.sx, fp.sy)
                   : k.bounded(k.oriented_channel[c], pixels, width, height, stride, channel);
    out |= v & (0xFFu << (8 * c));
  }
  return out;
}

TcaOutputRowFn PickTcaOutputRow(ResampleFilter filter, VectorKernels kernels) {
#if defined(__x86_64__)
  // Where the filter's own cut has its AVX2 row code, so has this one.
  if (KernelsRun(kernels) != VectorKernels::kNone) {
    return filter == ResampleFilter::kMitchell ? TcaOutputRowMitchellAvx2 : TcaOutputRowAvx2;
  }
#endif
  (void)filter;
  (void)kernels;
  return nullptr;
}

}  // namespace texcut
