// The row taps of row_taps.cpp eight at a time with AVX2: the kernel table
// read by gathers, eight neighbouring pixels by one load.
#if defined(__x86_64__)

#include <immintrin.h>

#include "rectify/row_taps.h"

namespace texcut {

namespace {

__attribute__((target("avx2,fma"))) inline __m256 Weights(__m256 e, __m256 steps, __m256 half,
                                                           __m256i last, const float* values) {
  const __m256 abs = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), e);
  // Truncation of |e| x steps + 0.5, as the plain version, capped at the
  // table's last (zero) entry.
  const __m256 scaled = _mm256_min_ps(_mm256_add_ps(_mm256_mul_ps(abs, steps), half),
                                      _mm256_cvtepi32_ps(last));
  const __m256i index = _mm256_min_epi32(_mm256_cvttps_epi32(scaled), last);
  return _mm256_i32gather_ps(values, index, 4);
}

__attribute__((target("avx2,fma"))) inline float Sum(__m256 v) {
  const __m128 s = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
  const __m128 t = _mm_add_ps(s, _mm_movehl_ps(s, s));
  return _mm_cvtss_f32(_mm_add_ss(t, _mm_shuffle_ps(t, t, 1)));
}

}  // namespace

__attribute__((target("avx2,fma"))) void RowTapsAvx2(const std::uint32_t* pixels,
                                                      std::int64_t count, float e0, float de0,
                                                      float e1, float de1, const TableRef& table,
                                                      TapSums& sums) {
  const __m256 steps = _mm256_set1_ps(static_cast<float>(table.steps));
  const __m256 half = _mm256_set1_ps(0.5f);
  const __m256i last = _mm256_set1_epi32(table.size);
  const __m256 lanes = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i lane_index = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i byte = _mm256_set1_epi32(0xFF);
  const __m256 vde0 = _mm256_set1_ps(de0), vde1 = _mm256_set1_ps(de1);
  __m256 sw = _mm256_setzero_ps(), sr = sw, sg = sw, sb = sw;
  for (std::int64_t k = 0; k < count; k += 8) {
    const __m256 kf = _mm256_add_ps(lanes, _mm256_set1_ps(static_cast<float>(k)));
    // Same operations as the plain version: multiply, then add.
    const __m256 a = _mm256_add_ps(_mm256_mul_ps(kf, vde0), _mm256_set1_ps(e0));
    const __m256 b = _mm256_add_ps(_mm256_mul_ps(kf, vde1), _mm256_set1_ps(e1));
    __m256 w = _mm256_mul_ps(Weights(a, steps, half, last, table.values),
                             Weights(b, steps, half, last, table.values));
    const std::int64_t left = count - k;
    const __m256i live = _mm256_cmpgt_epi32(
        _mm256_set1_epi32(static_cast<int>(left < 8 ? left : 8)), lane_index);
    w = _mm256_and_ps(w, _mm256_castsi256_ps(live));
    sw = _mm256_add_ps(sw, w);
    if (pixels != nullptr) {
      // Lanes past the row's end are not read.
      const __m256i c = _mm256_maskload_epi32(reinterpret_cast<const int*>(pixels + k), live);
      const __m256 r = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(c, 16), byte));
      const __m256 g = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(c, 8), byte));
      const __m256 bl = _mm256_cvtepi32_ps(_mm256_and_si256(c, byte));
      sr = _mm256_fmadd_ps(w, r, sr);
      sg = _mm256_fmadd_ps(w, g, sg);
      sb = _mm256_fmadd_ps(w, bl, sb);
    }
  }
  sums.w += Sum(sw);
  sums.r += Sum(sr);
  sums.g += Sum(sg);
  sums.b += Sum(sb);
}

__attribute__((target("avx2,fma"))) void AlignedTapsAvx2(const std::uint32_t* pixels,
                                                          std::int32_t width, std::int32_t height,
                                                          std::ptrdiff_t stride,
                                                          const AlignedWindow& w, TapSums& sums) {
  const __m256i lane_index = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i byte = _mm256_set1_epi32(0xFF);
  // Lanes of each group of eight columns that lie inside the source.
  const int groups = (w.nx + 7) / 8;
  __m256i inside[32];
  const __m256i first = _mm256_set1_epi32(static_cast<int>(-w.c0 - 1));
  const __m256i end = _mm256_set1_epi32(static_cast<int>(width - w.c0));
  for (int g = 0; g < groups; ++g) {
    const __m256i k = _mm256_add_epi32(lane_index, _mm256_set1_epi32(8 * g));
    inside[g] = _mm256_and_si256(_mm256_cmpgt_epi32(k, first), _mm256_cmpgt_epi32(end, k));
  }
  __m256 sr = _mm256_setzero_ps(), sg = sr, sb = sr;
  for (int r = 0; r < w.ny; ++r) {
    const std::int64_t j = w.r0 + r;
    if (j < 0 || j >= height || w.wy[r] == 0) continue;
    const std::uint32_t* row = pixels + j * stride + w.c0;
    const __m256 wy = _mm256_set1_ps(w.wy[r]);
    for (int g = 0; g < groups; ++g) {
      const __m256 wt = _mm256_mul_ps(wy, _mm256_loadu_ps(w.wx + 8 * g));
      // Columns outside the source are not read.
      const __m256i c = _mm256_maskload_epi32(reinterpret_cast<const int*>(row + 8 * g), inside[g]);
      sr = _mm256_fmadd_ps(wt, _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(c, 16), byte)), sr);
      sg = _mm256_fmadd_ps(wt, _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(c, 8), byte)), sg);
      sb = _mm256_fmadd_ps(wt, _mm256_cvtepi32_ps(_mm256_and_si256(c, byte)), sb);
    }
  }
  sums.r += Sum(sr);
  sums.g += Sum(sg);
  sums.b += Sum(sb);
}

}  // namespace texcut

#endif
