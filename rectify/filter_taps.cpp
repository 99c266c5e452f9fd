// The plain kernels of the filters besides Lanczos-3 (whose own are
// row_taps.h's): the tap code of plain_taps.h and clipped_taps.h with each
// filter's kernel; and the clamped filter's kernels, its vector ones
// (clamped_taps_avx2.cpp, clamped_taps_avx512.cpp) where the processor has
// them.
#include "rectify/clamped.h"
#include "rectify/clipped_taps.h"
#include "rectify/mitchell.h"
#include "rectify/plain_taps.h"
#include "rectify/resample_filter.h"

namespace texcut {

std::uint32_t MitchellOrientedPixel(const std::uint32_t* pixels, std::int32_t width,
                                    std::int32_t height, std::ptrdiff_t stride,
                                    const Footprint& fp) {
  return OrientedPixelOf<MitchellKernel>(pixels, width, height, stride, fp);
}

std::uint32_t MitchellAlignedPixel(const std::uint32_t* pixels, std::int32_t width,
                                   std::int32_t height, std::ptrdiff_t stride, double qx,
                                   double qy, double sx, double sy) {
  return AlignedPixelOf<MitchellKernel>(pixels, width, height, stride, qx, qy, sx, sy);
}

std::uint32_t MitchellBoundedPixel(OrientedPixelFn oriented, const std::uint32_t* pixels,
                                   std::int32_t width, std::int32_t height, std::ptrdiff_t stride,
                                   const Footprint& fp) {
  return BoundedPixelOf<MitchellKernel>(oriented, pixels, width, height, stride, fp);
}

#if defined(__x86_64__)
// In clamped_taps_avx2.cpp and clamped_taps_avx512.cpp.
std::uint32_t ClampedOrientedPixelAvx2(const std::uint32_t* pixels, std::int32_t width,
                                       std::int32_t height, std::ptrdiff_t stride,
                                       const Footprint& fp);
std::int32_t ClampedOutputRowAvx2(const OutputRow& row, std::int32_t* rest);
std::uint32_t ClampedOrientedPixelAvx512(const std::uint32_t* pixels, std::int32_t width,
                                         std::int32_t height, std::ptrdiff_t stride,
                                         const Footprint& fp);
#endif

FilterKernels ClampedKernels(VectorKernels kernels) {
  FilterKernels k{ClampedKernel::kLobes, OrientedPixelOf<ClampedKernel>, nullptr,
                  AlignedPixelOf<ClampedKernel>, BoundedPixelOf<ClampedKernel>, {}};
#if defined(__x86_64__)
  // The same choice as Lanczos-3's kernels make.
  switch (KernelsRun(kernels)) {
    case VectorKernels::kFastest:
      k.oriented = ClampedOrientedPixelAvx512;
      k.output_row = ClampedOutputRowAvx2;
      break;
    case VectorKernels::kAvx2:
      k.oriented = ClampedOrientedPixelAvx2;
      k.output_row = ClampedOutputRowAvx2;
      break;
    case VectorKernels::kNone: break;
  }
#endif
  (void)kernels;
  // A channel alone: the kernel of all three, each channel held within its
  // own range about the footprint's centre, of which the caller keeps one.
  for (OrientedPixelFn& f : k.oriented_channel) f = k.oriented;
  return k;
}

}  // namespace texcut
