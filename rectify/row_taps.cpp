#include "rectify/row_taps.h"

#include <algorithm>
#include <cmath>

#include "rectify/lanczos3.h"

namespace texcut {

#if defined(__x86_64__)
// In row_taps_avx2.cpp.
void RowTapsAvx2(const std::uint32_t* pixels, std::int64_t count, float e0, float de0, float e1,
                 float de1, TapSums& sums);
std::int32_t OutputRowAvx2(const OutputRow& row, std::int32_t* rest);
#endif

std::uint32_t MeanColour(const TapSums& s) {
  if (!(s.w > 1e-6f)) return 0;
  const float inv = 1.0f / s.w;
  auto byte = [inv](float v) {
    return static_cast<std::uint32_t>(std::clamp(v * inv + 0.5f, 0.0f, 255.0f));
  };
  return byte(s.r) << 16 | byte(s.g) << 8 | byte(s.b);
}

void RowTapsPlain(const std::uint32_t* pixels, std::int64_t count, float e0, float de0, float e1,
                  float de1, TapSums& sums) {
  for (std::int64_t k = 0; k < count; ++k) {
    const float kf = static_cast<float>(k);
    const float w = Lanczos3(kf * de0 + e0) * Lanczos3(kf * de1 + e1);
    sums.w += w;
    if (pixels != nullptr) {
      const std::uint32_t c = pixels[k];
      sums.r += w * static_cast<float>((c >> 16) & 0xFF);
      sums.g += w * static_cast<float>((c >> 8) & 0xFF);
      sums.b += w * static_cast<float>(c & 0xFF);
    }
  }
}

std::uint32_t AlignedPixelPlain(const std::uint32_t* pixels, std::int32_t width,
                                std::int32_t height, std::ptrdiff_t stride, double qx, double qy,
                                double sx, double sy) {
  const auto [c0, r0, nx, ny] = AlignedWindowAt(qx, qy, sx, sy);
  float wx[kMaxAlignedTaps], wy[kMaxAlignedTaps], sum_x = 0, sum_y = 0;
  const auto ix = static_cast<float>(1 / sx), iy = static_cast<float>(1 / sy);
  const auto bx = static_cast<float>(static_cast<double>(c0) + 0.5 - qx);
  const auto by = static_cast<float>(static_cast<double>(r0) + 0.5 - qy);
  for (int k = 0; k < nx; ++k) sum_x += wx[k] = Lanczos3((static_cast<float>(k) + bx) * ix);
  for (int k = 0; k < ny; ++k) sum_y += wy[k] = Lanczos3((static_cast<float>(k) + by) * iy);
  TapSums sums;
  for (int k = 0; k < ny; ++k) {
    const std::int64_t j = r0 + k;
    if (j < 0 || j >= height) continue;
    const std::uint32_t* row = pixels + j * stride;
    float rr = 0, rg = 0, rb = 0;
    for (int i = 0; i < nx; ++i) {
      const std::int64_t x = c0 + i;
      if (x < 0 || x >= width) continue;
      const std::uint32_t c = row[x];
      rr += wx[i] * static_cast<float>((c >> 16) & 0xFF);
      rg += wx[i] * static_cast<float>((c >> 8) & 0xFF);
      rb += wx[i] * static_cast<float>(c & 0xFF);
    }
    sums.r += wy[k] * rr;
    sums.g += wy[k] * rg;
    sums.b += wy[k] * rb;
  }
  sums.w = sum_x * sum_y;
  return MeanColour(sums);
}

RowTapsFn PickRowTaps() {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return RowTapsAvx2;
#endif
  return RowTapsPlain;
}

OutputRowFn PickOutputRow() {
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return OutputRowAvx2;
#endif
  return nullptr;
}

}  // namespace texcut
