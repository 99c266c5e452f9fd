/*
 * Chooses at run time which build of the pixel kernels to use, and holds the plain Lanczos-3
 * versions. On x86-64 each Pick function passes the request through KernelsRun, which applies the
 * environment cap first and the processor's features second, and turns the answer into a function
 * pointer. Nothing is cached, so a pick costs an environment lookup and feature tests: pick before
 * a pixel loop, not inside it.
 */
#include "rectify/row_taps.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "rectify/lanczos3.h"
#include "rectify/plain_taps.h"

namespace texcut {

#if defined(__x86_64__)
// In row_taps_avx2.cpp.
std::uint32_t OrientedPixelAvx2(const std::uint32_t* pixels, std::int32_t width,
                               std::int32_t height, std::ptrdiff_t stride,
                               const Footprint& fp);
std::int32_t OutputRowAvx2(const OutputRow& row, std::int32_t* rest);
extern const OrientedPixelFn kOrientedChannelsAvx2[3];
// In row_taps_avx512.cpp.
std::uint32_t OrientedPixelAvx512(const std::uint32_t* pixels, std::int32_t width,
                                 std::int32_t height, std::ptrdiff_t stride,
                                 const Footprint& fp);
extern const OrientedPixelFn kOrientedChannelsAvx512[3];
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
  // The AVX2 functions are compiled for both features, so one without the other would still meet
  // an illegal instruction.
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
  return false;
#endif
}

bool HasAvx512() {
#if defined(__x86_64__)
  // Requiring AVX2 here lets kFastest also stand for the AVX2 row code in PickOutputRow.
  return HasAvx2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vl");
#else
  return false;
#endif
}

// What kFastest comes to: TEXCUT_KERNELS=avx2 or plain caps it, so that a
// whole run can be timed with another processor's kernels on this one.
VectorKernels Capped(VectorKernels kernels) {
  // An explicit choice ignores the environment; only kFastest can be capped.
  if (kernels != VectorKernels::kFastest) return kernels;
  const char* cap = std::getenv(kKernelsVariable);
  if (cap == nullptr) return kernels;
  if (std::strcmp(cap, "avx2") == 0) return VectorKernels::kAvx2;
  if (std::strcmp(cap, "plain") == 0) return VectorKernels::kNone;
  return kernels;
}

}  // namespace

VectorKernels KernelsRun(VectorKernels kernels) {
  kernels = Capped(kernels);
  // With AVX2 but no AVX-512, kFastest fails this test and becomes kAvx2 at the next; without AVX2
  // both fail and the plain code is left.
  if (kernels == VectorKernels::kFastest && HasAvx512()) return VectorKernels::kFastest;
  if (kernels != VectorKernels::kNone && HasAvx2()) return VectorKernels::kAvx2;
  return VectorKernels::kNone;
}

OrientedPixelFn PickOrientedPixel(VectorKernels kernels) {
#if defined(__x86_64__)
  switch (KernelsRun(kernels)) {
    case VectorKernels::kFastest: return OrientedPixelAvx512;
    case VectorKernels::kAvx2: return OrientedPixelAvx2;
    case VectorKernels::kNone: break;
  }
#endif
  (void)kernels;
  return OrientedPixelPlain;
}

OrientedPixelFn PickOrientedChannel(VectorKernels kernels, int channel) {
#if defined(__x86_64__)
  switch (KernelsRun(kernels)) {
    // The index is not checked: channel must be 0, 1 or 2.
    case VectorKernels::kFastest: return kOrientedChannelsAvx512[channel];
    case VectorKernels::kAvx2: return kOrientedChannelsAvx2[channel];
    case VectorKernels::kNone: break;
  }
#endif
  (void)kernels;
  (void)channel;
  // This one fills all three channels, so callers must take only the channel they asked for.
  return OrientedPixelPlain;
}

OutputRowFn PickOutputRow(VectorKernels kernels) {
#if defined(__x86_64__)
  // kFastest gets the AVX2 row code too.
  if (KernelsRun(kernels) != VectorKernels::kNone) return OutputRowAvx2;
#endif
  (void)kernels;
  // Callers must test for null before calling.
  return nullptr;
}

}  // namespace texcut
