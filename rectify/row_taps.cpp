#include "rectify/row_taps.h"

#include <algorithm>
#include <cmath>

#include "rectify/lanczos2.h"

namespace texcut {

#if defined(__x86_64__)
// In row_taps_avx2.cpp.
void RowTapsAvx2(const std::uint32_t* pixels, std::int64_t count, float e0, float de0, float e1,
                 float de1, TapSums& sums);
void AlignedTapsAvx2(const std::uint32_t* pixels, std::int32_t width, std::int32_t height,
                     std::ptrdiff_t stride, const AlignedWindow& window, TapSums& sums);
std::int32_t OutputRowAvx2(const OutputRow& row, std::int32_t* rest);
#endif

void RowTapsPlain(const std::uint32_t* pixels, std::int64_t count, float e0, float de0, float e1,
                  float de1, TapSums& sums) {
  for (std::int64_t k = 0; k < count; ++k) {
    const float kf = static_cast<float>(k);
    const float w = Lanczos2(kf * de0 + e0) * Lanczos2(kf * de1 + e1);
    sums.w += w;
    if (pixels != nullptr) {
      const std::uint32_t c = pixels[k];
      sums.r += w * static_cast<float>((c >> 16) & 0xFF);
      sums.g += w * static_cast<float>((c >> 8) & 0xFF);
      sums.b += w * static_cast<float>(c & 0xFF);
    }
  }
}

void AlignedTapsPlain(const std::uint32_t* pixels, std::int32_t width, std::int32_t height,
                      std::ptrdiff_t stride, const AlignedWindow& w, TapSums& sums) {
  for (int r = 0; r < w.ny; ++r) {
    const std::int64_t j = w.r0 + r;
    if (j < 0 || j >= height || w.wy[r] == 0) continue;
    const std::uint32_t* row = pixels + j * stride;
    float rr = 0, rg = 0, rb = 0;
    for (int k = 0; k < w.nx; ++k) {
      const std::int64_t i = w.c0 + k;
      if (i < 0 || i >= width) continue;
      const std::uint32_t c = row[i];
      rr += w.wx[k] * static_cast<float>((c >> 16) & 0xFF);
      rg += w.wx[k] * static_cast<float>((c >> 8) & 0xFF);
      rb += w.wx[k] * static_cast<float>(c & 0xFF);
    }
    sums.r += w.wy[r] * rr;
    sums.g += w.wy[r] * rg;
    sums.b += w.wy[r] * rb;
  }
}

AlignedTapsFn PickAlignedTaps() {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return AlignedTapsAvx2;
#endif
  return AlignedTapsPlain;
}

OutputRowFn PickOutputRow() {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return OutputRowAvx2;
#endif
  return nullptr;
}

RowTapsFn PickRowTaps() {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return RowTapsAvx2;
#endif
  return RowTapsPlain;
}

}  // namespace texcut
