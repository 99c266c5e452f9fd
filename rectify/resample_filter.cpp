/*
 * Turns a filter's name into its enum value and back, and a filter into the set of function
 * pointers that Rectify calls for each pixel or row. The processor's abilities are weighed here,
 * once per cut, so the pixel loops only follow pointers. Mitchell starts from its plain kernels
 * and swaps in vector ones; the clamped filter and Lanczos-3 get theirs from pickers of their own.
 */
#include "rectify/resample_filter.h"

#include <algorithm>

#include "rectify/clipped_footprint.h"
#include "rectify/lanczos3.h"
#include "rectify/mitchell.h"

namespace texcut {

const char* ResampleFilterName(ResampleFilter filter) {
  // Lanczos-3 leaves the switch for the final return, so the result is never null.
  switch (filter) {
    case ResampleFilter::kMitchell: return "mitchell";
    case ResampleFilter::kClamped: return "clamped";
    case ResampleFilter::kLanczos3: break;
  }
  return "lanczos3";
}

std::optional<ResampleFilter> ResampleFilterFromName(const std::string& name) {
  // A new filter has to join this list, or its name is never recognised. The match is exact:
  // "Mitchell" finds nothing.
  for (const ResampleFilter f :
       {ResampleFilter::kLanczos3, ResampleFilter::kMitchell, ResampleFilter::kClamped}) {
    if (name == ResampleFilterName(f)) return f;
  }
  return std::nullopt;
}

#if defined(__x86_64__)
// In mitchell_taps_avx2.cpp and mitchell_taps_avx512.cpp.
std::uint32_t MitchellOrientedPixelAvx2(const std::uint32_t* pixels, std::int32_t width,
                                        std::int32_t height, std::ptrdiff_t stride,
                                        const Footprint& fp);
std::int32_t MitchellOutputRowAvx2(const OutputRow& row, std::int32_t* rest);
std::uint32_t MitchellOrientedPixelAvx512(const std::uint32_t* pixels, std::int32_t width,
                                          std::int32_t height, std::ptrdiff_t stride,
                                          const Footprint& fp);
// These must stay extern, since a const array is otherwise private to its own source file.
extern const OrientedPixelFn kMitchellOrientedChannelsAvx2[3];
extern const OrientedPixelFn kMitchellOrientedChannelsAvx512[3];
#endif

FilterKernels PickFilterKernels(ResampleFilter filter, VectorKernels kernels) {
  if (filter == ResampleFilter::kClamped) return ClampedKernels(kernels);
  if (filter == ResampleFilter::kMitchell) {
    // Filled by position, in FilterKernels' field order. The null is output_row, which makes
    // Rectify compute every pixel singly.
    FilterKernels k{kMitchellLobes, MitchellOrientedPixel, nullptr, MitchellAlignedPixel,
                    MitchellBoundedPixel,
                    {MitchellOrientedPixel, MitchellOrientedPixel, MitchellOrientedPixel}};
#if defined(__x86_64__)
    // The same choice as Lanczos-3's kernels make.
    switch (KernelsRun(kernels)) {
      case VectorKernels::kFastest:
        k.oriented = MitchellOrientedPixelAvx512;
        k.output_row = MitchellOutputRowAvx2;
        std::copy_n(kMitchellOrientedChannelsAvx512, 3, k.oriented_channel);
        break;
      case VectorKernels::kAvx2:
        k.oriented = MitchellOrientedPixelAvx2;
        k.output_row = MitchellOutputRowAvx2;
        std::copy_n(kMitchellOrientedChannelsAvx2, 3, k.oriented_channel);
        break;
      // Keeps the plain kernels set above.
      case VectorKernels::kNone: break;
    }
#endif
    return k;
  }
  return {kLanczosLobes, PickOrientedPixel(kernels), PickOutputRow(kernels), AlignedPixelPlain,
          BoundedOrientedPixel,
          {PickOrientedChannel(kernels, 0), PickOrientedChannel(kernels, 1),
           PickOrientedChannel(kernels, 2)}};
}

}  // namespace texcut
