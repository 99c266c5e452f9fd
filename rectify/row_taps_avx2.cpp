// The row taps of row_taps.cpp eight at a time with AVX2: the kernel table
// read by gathers, eight neighbouring pixels by one load.
#if defined(__x86_64__)

#include <immintrin.h>

#include <cmath>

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

// Blue, green, red sums times `scale`, rounded and clamped to bytes, as
// 0x00RRGGBB; the fourth lane is ignored.
__attribute__((target("avx2,fma"))) inline std::uint32_t PackMean(__m128 bgr, __m128 scale) {
  const __m128 v = _mm_min_ps(
      _mm_max_ps(_mm_add_ps(_mm_mul_ps(bgr, scale), _mm_set1_ps(0.5f)), _mm_setzero_ps()),
      _mm_set1_ps(255.0f));
  const __m128i i = _mm_cvttps_epi32(v);
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(i, i), i))) &
         0xFFFFFFu;
}

// The weights of n taps along one axis, at kernel coordinates (first + k +
// 0.5 - centre) / unit as the plain version computes them, into w (lanes
// past n weigh nothing, up to a multiple of 8); returns their sum.
__attribute__((target("avx2,fma"))) float WindowWeights(float* w, int n, std::int64_t first,
                                                         double centre, double unit,
                                                         const TableRef& table) {
  const __m256 steps = _mm256_set1_ps(static_cast<float>(table.steps));
  const __m256 half = _mm256_set1_ps(0.5f);
  const __m256i last = _mm256_set1_epi32(table.size);
  const __m256 lanes = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i lane_index = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256 base = _mm256_set1_ps(static_cast<float>(static_cast<double>(first) + 0.5 - centre));
  const __m256 inverse = _mm256_set1_ps(static_cast<float>(1 / unit));
  __m256 sum = _mm256_setzero_ps();
  for (int g = 0; g < (n + 7) / 8; ++g) {
    const __m256 k = _mm256_add_ps(lanes, _mm256_set1_ps(static_cast<float>(8 * g)));
    const __m256i live = _mm256_cmpgt_epi32(_mm256_set1_epi32(n - 8 * g), lane_index);
    const __m256 e = _mm256_mul_ps(_mm256_add_ps(k, base), inverse);
    const __m256 v = _mm256_and_ps(Weights(e, steps, half, last, table.values), _mm256_castsi256_ps(live));
    _mm256_store_ps(w + 8 * g, v);
    sum = _mm256_add_ps(sum, v);
  }
  return Sum(sum);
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

__attribute__((target("avx2,fma"))) std::uint32_t SmallAlignedAvx2(
    const std::uint32_t* pixels, std::int32_t width, std::int32_t height, std::ptrdiff_t stride,
    double qx, double qy, double sx, double sy, const TableRef& table) {
  if (sx == 1 && sy == 1 && table.phases != nullptr) {
    // Where the mapping enlarges both ways: 4 x 4 taps whose weights depend
    // only on where the centre falls between pixels, read from the phase
    // table instead of being looked up one by one.
    const double fx = std::floor(qx - 0.5), fy = std::floor(qy - 0.5);
    const auto c0 = static_cast<std::int64_t>(fx) - 1, r0 = static_cast<std::int64_t>(fy) - 1;
    if (c0 >= 0 && c0 + 4 <= width && r0 >= 0 && r0 + 4 <= height) {
      const float steps = static_cast<float>(table.steps);
      const auto px = static_cast<int>(static_cast<float>(qx - 0.5 - fx) * steps + 0.5f);
      const auto py = static_cast<int>(static_cast<float>(qy - 0.5 - fy) * steps + 0.5f);
      const __m128 wx = _mm_loadu_ps(table.phases + 4 * px);
      const float* wy = table.phases + 4 * py;
      const __m256 wx4 = _mm256_set_m128(wx, wx);
      const __m256 w01 = _mm256_permutevar8x32_ps(wx4, _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1));
      const __m256 w23 = _mm256_permutevar8x32_ps(wx4, _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3));
      __m256 acc = _mm256_setzero_ps();
      const std::uint32_t* p = pixels + r0 * stride + c0;
      for (int r = 0; r < 4; ++r, p += stride) {
        const __m256 wr = _mm256_broadcast_ss(wy + r);
        const __m256 a = _mm256_cvtepi32_ps(
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
        const __m256 b = _mm256_cvtepi32_ps(
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 2))));
        acc = _mm256_fmadd_ps(_mm256_mul_ps(w01, wr), a, acc);
        acc = _mm256_fmadd_ps(_mm256_mul_ps(w23, wr), b, acc);
      }
      const __m128 bgr = _mm_add_ps(_mm256_castps256_ps128(acc), _mm256_extractf128_ps(acc, 1));
      return PackMean(bgr, _mm_set1_ps(1.0f));
    }
  }
  const double lobes = table.size / table.steps;
  const auto c0 = static_cast<std::int64_t>(std::ceil(qx - lobes * sx - 0.5));
  const auto c1 = static_cast<std::int64_t>(std::floor(qx + lobes * sx - 0.5));
  const auto r0 = static_cast<std::int64_t>(std::ceil(qy - lobes * sy - 0.5));
  const auto r1 = static_cast<std::int64_t>(std::floor(qy + lobes * sy - 0.5));
  const int nx = static_cast<int>(c1 - c0 + 1), ny = static_cast<int>(r1 - r0 + 1);
  const int gx = (nx + 7) / 8;
  const __m256i lane_index = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  alignas(32) float wx[kMaxSmallTaps], wy[kMaxSmallTaps];
  const float weight =
      WindowWeights(wx, nx, c0, qx, sx, table) * WindowWeights(wy, ny, r0, qy, sy, table);
  if (!(weight > 1e-6f)) return 0;
  const __m128 to_byte = _mm_set1_ps(1.0f / weight);

  if (nx <= 4 && ny <= 4 && c0 >= 0 && c0 + 4 <= width && r0 >= 0 && r0 + 4 <= height) {
    // A 4 x 4 window inside the source: two pixels to a register, blue,
    // green, red, unused, each channel its own lane, so no channel is taken
    // apart and only the two halves are summed at the end.
    const __m256 w4 = _mm256_castps128_ps256(_mm_load_ps(wx));
    const __m256 w01 = _mm256_permutevar8x32_ps(w4, _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1));
    const __m256 w23 = _mm256_permutevar8x32_ps(w4, _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3));
    __m256 acc = _mm256_setzero_ps();
    const std::uint32_t* p = pixels + r0 * stride + c0;
    for (int r = 0; r < ny; ++r, p += stride) {
      const __m256 wr = _mm256_set1_ps(wy[r]);
      const __m256 a = _mm256_cvtepi32_ps(
          _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
      const __m256 b = _mm256_cvtepi32_ps(
          _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 2))));
      acc = _mm256_fmadd_ps(_mm256_mul_ps(w01, wr), a, acc);
      acc = _mm256_fmadd_ps(_mm256_mul_ps(w23, wr), b, acc);
    }
    const __m128 bgr = _mm_add_ps(_mm256_castps256_ps128(acc), _mm256_extractf128_ps(acc, 1));
    return PackMean(bgr, to_byte);
  }

  // Columns inside the source, group by group: the others are not read.
  __m256i inside[kMaxSmallTaps / 8];
  for (int g = 0; g < gx; ++g) {
    const __m256i k = _mm256_add_epi32(lane_index, _mm256_set1_epi32(static_cast<int>(c0) + 8 * g));
    const __m256i live = _mm256_cmpgt_epi32(_mm256_set1_epi32(nx - 8 * g), lane_index);
    inside[g] = _mm256_and_si256(live, _mm256_and_si256(_mm256_cmpgt_epi32(k, _mm256_set1_epi32(-1)),
                                                        _mm256_cmpgt_epi32(_mm256_set1_epi32(width), k)));
  }
  const __m256i byte = _mm256_set1_epi32(0xFF);
  __m256 sr = _mm256_setzero_ps(), sg = sr, sb = sr;
  for (int r = 0; r < ny; ++r) {
    const std::int64_t j = r0 + r;
    if (j < 0 || j >= height || wy[r] == 0) continue;
    const std::uint32_t* row = pixels + j * stride + c0;
    const __m256 wr = _mm256_set1_ps(wy[r]);
    for (int g = 0; g < gx; ++g) {
      const __m256 wt = _mm256_mul_ps(_mm256_load_ps(wx + 8 * g), wr);
      const __m256i c = _mm256_maskload_epi32(reinterpret_cast<const int*>(row + 8 * g), inside[g]);
      sr = _mm256_fmadd_ps(wt, _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(c, 16), byte)), sr);
      sg = _mm256_fmadd_ps(wt, _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(c, 8), byte)), sg);
      sb = _mm256_fmadd_ps(wt, _mm256_cvtepi32_ps(_mm256_and_si256(c, byte)), sb);
    }
  }
  return PackMean(_mm_setr_ps(Sum(sb), Sum(sg), Sum(sr), 0), to_byte);
}

}  // namespace texcut

#endif
