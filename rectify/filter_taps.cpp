// The kernels of the filters besides Lanczos-3 (whose own are row_taps.h's):
// the plain tap code (plain_taps.h, clipped_taps.h) with each filter's
// kernel, and the clamped filter's vector kernels where the processor has
// them.
#include "rectify/clamped.h"
#include "rectify/clipped_taps.h"
#include "rectify/mitchell.h"
#include "rectify/plain_taps.h"
#include "rectify/resample_filter.h"

namespace texcut {

namespace {

template <class Kernel>
FilterKernels PlainKernels() {
  return {Kernel::kLobes, OrientedPixelOf<Kernel>, nullptr, AlignedPixelOf<Kernel>,
          BoundedPixelOf<Kernel>};
}

}  // namespace

FilterKernels MitchellKernels() { return PlainKernels<MitchellKernel>(); }

FilterKernels ClampedKernels(VectorKernels kernels) {
  FilterKernels k = PlainKernels<ClampedKernel>();
  k.oriented = PickClampedOrientedPixel(kernels);
  k.output_row = PickClampedOutputRow(kernels);
  return k;
}

}  // namespace texcut
