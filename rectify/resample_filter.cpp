#include "rectify/resample_filter.h"

#include "rectify/clipped_footprint.h"
#include "rectify/lanczos3.h"

namespace texcut {

const char* ResampleFilterName(ResampleFilter filter) {
  switch (filter) {
    case ResampleFilter::kMitchell: return "mitchell";
    case ResampleFilter::kClamped: return "clamped";
    case ResampleFilter::kLanczos3: break;
  }
  return "lanczos3";
}

std::optional<ResampleFilter> ResampleFilterFromName(const std::string& name) {
  for (const ResampleFilter f :
       {ResampleFilter::kLanczos3, ResampleFilter::kMitchell, ResampleFilter::kClamped}) {
    if (name == ResampleFilterName(f)) return f;
  }
  return std::nullopt;
}

FilterKernels PickFilterKernels(ResampleFilter filter, VectorKernels kernels) {
  if (filter == ResampleFilter::kMitchell) return MitchellKernels();
  if (filter == ResampleFilter::kClamped) return ClampedKernels(kernels);
  return {kLanczosLobes, PickOrientedPixel(kernels), PickOutputRow(kernels), AlignedPixelPlain,
          BoundedOrientedPixel};
}

}  // namespace texcut
