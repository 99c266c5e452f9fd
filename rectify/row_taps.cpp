#include "rectify/row_taps.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "rectify/clamped.h"
#include "rectify/lanczos3.h"
#include "rectify/plain_taps.h"

namespace texcut {

#if defined(__x86_64__)
// In row_taps_avx2.cpp.
std::uint32_t OrientedPixelAvx2(const std::uint32_t* pixels, std::int32_t width,
                               std::int32_t height, std::ptrdiff_t stride,
                               const Footprint& fp);
std::int32_t OutputRowAvx2(const OutputRow& row, std::int32_t* rest);
std::uint32_t ClampedOrientedPixelAvx2(const std::uint32_t* pixels, std::int32_t width,
                                      std::int32_t height, std::ptrdiff_t stride,
                                      const Footprint& fp);
std::int32_t ClampedOutputRowAvx2(const OutputRow& row, std::int32_t* rest);
// In row_taps_avx512.cpp.
std::uint32_t OrientedPixelAvx512(const std::uint32_t* pixels, std::int32_t width,
                                 std::int32_t height, std::ptrdiff_t stride,
                                 const Footprint& fp);
std::uint32_t ClampedOrientedPixelAvx512(const std::uint32_t* pixels, std::int32_t width,
                                        std::int32_t height, std::ptrdiff_t stride,
                                        const Footprint& fp);
#endif

std::uint32_t OrientedPixelPlain(const std::uint32_t* pixels, std::int32_t width,
                                 std::int32_t height, std::ptrdiff_t stride,
                                 const Footprint& fp) {
  return OrientedPixelOf<Lanczos3Kernel>(pixels, width, height, stride, fp);
}

std::uint32_t AlignedPixelPlain(const std::uint32_t* pixels, std::int32_t width,
                                std::int32_t height, std::ptrdiff_t stride, double qx, double qy,
                                double sx, double sy) {
  return AlignedPixelOf<Lanczos3Kernel>(pixels, width, height, stride, qx, qy, sx, sy);
}

namespace {

bool HasAvx2() {
#if defined(__x86_64__)
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
  return false;
#endif
}

bool HasAvx512() {
#if defined(__x86_64__)
  return HasAvx2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vl");
#else
  return false;
#endif
}

// What kFastest comes to: TEXCUT_KERNELS=avx2 or plain caps it, so that a
// whole run can be timed with another processor's kernels on this one.
VectorKernels Capped(VectorKernels kernels) {
  if (kernels != VectorKernels::kFastest) return kernels;
  const char* cap = std::getenv(kKernelsVariable);
  if (cap == nullptr) return kernels;
  if (std::strcmp(cap, "avx2") == 0) return VectorKernels::kAvx2;
  if (std::strcmp(cap, "plain") == 0) return VectorKernels::kNone;
  return kernels;
}

#if defined(__x86_64__)
// The oriented kernel `kernels` comes to, of the plain one and its AVX2
// and AVX-512 twins; and the vector row code (null without AVX2).
OrientedPixelFn PickOriented(VectorKernels kernels, OrientedPixelFn plain, OrientedPixelFn avx2,
                             OrientedPixelFn avx512) {
  kernels = Capped(kernels);
  if (kernels == VectorKernels::kFastest && HasAvx512()) return avx512;
  if (kernels != VectorKernels::kNone && HasAvx2()) return avx2;
  return plain;
}
OutputRowFn PickRow(VectorKernels kernels, OutputRowFn avx2) {
  kernels = Capped(kernels);
  if (kernels != VectorKernels::kNone && HasAvx2()) return avx2;
  return nullptr;
}
#endif

}  // namespace

#if defined(__x86_64__)
OrientedPixelFn PickOrientedPixel(VectorKernels kernels) {
  return PickOriented(kernels, OrientedPixelPlain, OrientedPixelAvx2, OrientedPixelAvx512);
}
OutputRowFn PickOutputRow(VectorKernels kernels) { return PickRow(kernels, OutputRowAvx2); }
OrientedPixelFn PickClampedOrientedPixel(VectorKernels kernels) {
  return PickOriented(kernels, OrientedPixelOf<ClampedKernel>, ClampedOrientedPixelAvx2,
                      ClampedOrientedPixelAvx512);
}
OutputRowFn PickClampedOutputRow(VectorKernels kernels) {
  return PickRow(kernels, ClampedOutputRowAvx2);
}
#else
OrientedPixelFn PickOrientedPixel(VectorKernels) { return OrientedPixelPlain; }
OutputRowFn PickOutputRow(VectorKernels) { return nullptr; }
OrientedPixelFn PickClampedOrientedPixel(VectorKernels) { return OrientedPixelOf<ClampedKernel>; }
OutputRowFn PickClampedOutputRow(VectorKernels) { return nullptr; }
#endif

}  // namespace texcut
