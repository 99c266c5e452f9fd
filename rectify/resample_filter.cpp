#include "rectify/resample_filter.h"

#include "rectify/clipped_footprint.h"
#include "rectify/lanczos3.h"
#include "rectify/mitchell.h"

namespace texcut {

const char* ResampleFilterName(ResampleFilter filter) {
  return filter == ResampleFilter::kMitchell ? "mitchell" : "lanczos3";
}

std::optional<ResampleFilter> ResampleFilterFromName(const std::string& name) {
  if (name == "lanczos3") return ResampleFilter::kLanczos3;
  if (name == "mitchell") return ResampleFilter::kMitchell;
  return std::nullopt;
}

FilterKernels PickFilterKernels(ResampleFilter filter, VectorKernels kernels) {
  if (filter == ResampleFilter::kMitchell) {
    return {kMitchellLobes, MitchellOrientedPixel, nullptr, MitchellAlignedPixel,
            MitchellBoundedPixel};
  }
  return {kLanczosLobes, PickOrientedPixel(kernels), PickOutputRow(kernels), AlignedPixelPlain,
          BoundedOrientedPixel};
}

}  // namespace texcut
