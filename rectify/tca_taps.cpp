#include "rectify/tca_taps.h"

#include "rectify/clipped_footprint.h"
#include "rectify/clipped_taps.h"

namespace texcut {

#if defined(__x86_64__)
// In tca_row_avx2.cpp.
std::int32_t TcaOutputRowAvx2(const TcaOutputRow& row, std::int32_t* rest);
std::int32_t TcaOutputRowMitchellAvx2(const TcaOutputRow& row, std::int32_t* rest);
// In tca_oriented_avx2.cpp and tca_oriented_avx512.cpp: Lanczos-3's and the
// Mitchell filter's.
extern const OrientedChannelsFn kTcaOrientedAvx2[2];
extern const OrientedChannelsFn kTcaOrientedAvx512[2];
#endif

std::uint32_t TcaPixel(const FilterKernels& k, OrientedChannelsFn channels,
                       const std::uint32_t* pixels, std::int32_t width, std::int32_t height,
                       std::ptrdiff_t stride, const Footprint& fp, const ChannelCentres& centres) {
  if (channels != nullptr && !fp.aligned) {
    const clipped_taps::Box box = clipped_taps::BoundingBox(fp);
    const double taps = static_cast<double>(box.c1 - box.c0 + 1) * static_cast<double>(box.r1 - box.r0 + 1);
    if (taps <= kClipTaps) return channels(pixels, width, height, stride, fp, centres.qx, centres.qy);
  }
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

OrientedChannelsFn PickTcaOriented(ResampleFilter filter, VectorKernels kernels) {
#if defined(__x86_64__)
  // The clamped filter holds each channel within the range about its own
  // centre, which these kernels do not keep: it goes channel by channel
  // through its own kernels (TcaPixel).
  if (filter == ResampleFilter::kClamped) return nullptr;
  const int which = filter == ResampleFilter::kMitchell ? 1 : 0;
  switch (KernelsRun(kernels)) {
    case VectorKernels::kFastest: return kTcaOrientedAvx512[which];
    case VectorKernels::kAvx2: return kTcaOrientedAvx2[which];
    case VectorKernels::kNone: break;
  }
#endif
  (void)filter;
  (void)kernels;
  return nullptr;
}

TcaOutputRowFn PickTcaOutputRow(ResampleFilter filter, VectorKernels kernels) {
#if defined(__x86_64__)
  // Where the filter's own cut has its AVX2 row code, so has this one; but
  // for the clamped filter, whose ranges it does not keep.
  if (filter != ResampleFilter::kClamped && KernelsRun(kernels) != VectorKernels::kNone) {
    return filter == ResampleFilter::kMitchell ? TcaOutputRowMitchellAvx2 : TcaOutputRowAvx2;
  }
#endif
  (void)filter;
  (void)kernels;
  return nullptr;
}

}  // namespace texcut
