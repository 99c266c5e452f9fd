#pragma once

// The pieces of the AVX2 row code (row_taps_avx2.cpp) the cut with colour
// fringes (tca_row_avx2.cpp) shares: the kernel of eight coordinates, the
// aligned window at the source's edge, the tap classes and four
// footprints at a time. Only for files built with AVX2 in their functions'
// targets.
#if defined(__x86_64__)

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "rectify/footprint.h"
#include "rectify/lanczos3.h"
#include "rectify/row_taps.h"
#include "rectify/row_taps_sse.h"

#define TEXCUT_AVX2 __attribute__((target("avx2,fma")))
#define TEXCUT_AVX2_INLINE __attribute__((target("avx2,fma"), always_inline)) inline

namespace texcut::row_avx2 {

// Lanczos3 of eight coordinates: the plain polynomial, its factors formed
// with separate multiplies and subtractions as there, so that they are
// exactly 0 at whole numbers.
TEXCUT_AVX2_INLINE __m256 Lanczos3x8(__m256 x) {
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 u = _mm256_mul_ps(_mm256_mul_ps(x, x), _mm256_set1_ps(1.0f / 9.0f));
  __m256 r = _mm256_set1_ps(kLanczos3R[6]);
  for (int i = 5; i >= 0; --i) r = _mm256_fmadd_ps(r, u, _mm256_set1_ps(kLanczos3R[i]));
  const __m256 nine_u = _mm256_mul_ps(_mm256_set1_ps(9.0f), u);
  const __m256 factors =
      _mm256_mul_ps(_mm256_mul_ps(_mm256_sub_ps(one, nine_u),
                                  _mm256_sub_ps(one, _mm256_mul_ps(_mm256_set1_ps(0.25f), nine_u))),
                    _mm256_sub_ps(one, u));
  const __m256 v = _mm256_mul_ps(factors, _mm256_fmadd_ps(r, u, one));
  return _mm256_and_ps(v, _mm256_cmp_ps(u, one, _CMP_LT_OQ));
}

TEXCUT_AVX2_INLINE float Sum(__m256 v) {
  return SumOfLanes(_mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1)));
}

TEXCUT_AVX2_INLINE __m256i LanesBelow(int n) {
  return _mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// Two neighbouring pixels as eight floats: blue, green, red, unused, twice.
TEXCUT_AVX2_INLINE __m256 TwoPixels(const std::uint32_t* p) {
  return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}

// The weights of n taps (at most kMaxAlignedTaps) along one axis, at kernel coordinates
// (k + first + 0.5 - centre) / unit as the plain version computes them, into
// w (lanes past n weigh nothing, up to a multiple of 8); returns their sum.
TEXCUT_AVX2_INLINE float WindowWeights(float* w, int n, std::int64_t first, double centre,
                                       double unit) {
  const __m256 lanes = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256 base = _mm256_set1_ps(static_cast<float>(static_cast<double>(first) + 0.5 - centre));
  const __m256 inverse = _mm256_set1_ps(static_cast<float>(1 / unit));
  __m256 sum = _mm256_setzero_ps();
  for (int g = 0; g < (n + 7) / 8; ++g) {
    const __m256 k = _mm256_add_ps(lanes, _mm256_set1_ps(static_cast<float>(8 * g)));
    const __m256 e = _mm256_mul_ps(_mm256_add_ps(k, base), inverse);
    const __m256 v = _mm256_and_ps(Lanczos3x8(e), _mm256_castsi256_ps(LanesBelow(n - 8 * g)));
    _mm256_store_ps(w + 8 * g, v);
    sum = _mm256_add_ps(sum, v);
  }
  return Sum(sum);
}

// An aligned footprint of any width up to kMaxAlignedWidth, its window up
// to kMaxAlignedTaps columns and rows; columns outside the source are not
// read.
TEXCUT_AVX2_INLINE std::uint32_t AlignedPixel(const OutputRow& row, double qx, double qy,
                                              double sx, double sy) {
  const auto [c0, r0, nx, ny] = AlignedWindowAt(qx, qy, sx, sy);
  alignas(32) float wx[kMaxAlignedTaps], wy[kMaxAlignedTaps];
  const float weight = WindowWeights(wx, nx, c0, qx, sx) * WindowWeights(wy, ny, r0, qy, sy);
  if (!(weight > 1e-6f)) return 0;
  const int groups = (nx + 7) / 8;
  const __m256i lane_index = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  __m256i inside[kMaxAlignedTaps / 8];
  for (int g = 0; g < groups; ++g) {
    const __m256i k = _mm256_add_epi32(lane_index, _mm256_set1_epi32(static_cast<int>(c0) + 8 * g));
    inside[g] = _mm256_and_si256(LanesBelow(nx - 8 * g),
                                 _mm256_and_si256(_mm256_cmpgt_epi32(k, _mm256_set1_epi32(-1)),
                                                  _mm256_cmpgt_epi32(_mm256_set1_epi32(row.width), k)));
  }
  const __m256i byte = _mm256_set1_epi32(0xFF);
  __m256 sr = _mm256_setzero_ps(), sg = sr, sb = sr;
  for (int r = 0; r < ny; ++r) {
    const std::int64_t j = r0 + r;
    if (j < 0 || j >= row.height || wy[r] == 0) continue;
    const std::uint32_t* line = row.pixels + j * row.stride + c0;
    const __m256 wr = _mm256_set1_ps(wy[r]);
    for (int g = 0; g < groups; ++g) {
      const __m256 w = _mm256_mul_ps(_mm256_load_ps(wx + 8 * g), wr);
      const __m256i c = _mm256_maskload_epi32(reinterpret_cast<const int*>(line + 8 * g), inside[g]);
      sr = _mm256_fmadd_ps(w, _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(c, 16), byte)), sr);
      sg = _mm256_fmadd_ps(w, _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(c, 8), byte)), sg);
      sb = _mm256_fmadd_ps(w, _mm256_cvtepi32_ps(_mm256_and_si256(c, byte)), sb);
    }
  }
  return PackMean(_mm_setr_ps(Sum(sb), Sum(sg), Sum(sr), 0), _mm_set1_ps(1.0f / weight));
}

// Which batch an axis's kernel width goes to, and its taps.
TEXCUT_AVX2_INLINE int TapClass(double width) { return width == 1 ? 0 : width <= 1.5 ? 1 : 2; }
constexpr int kTapsOfClass[3] = {6, 10, 12};


// Four neighbouring output pixels of a row: where their footprints' centres
// fall in the source and how wide their kernels are, formed four at a time
// as OutputFootprint forms them one at a time.
struct FourFootprints {
  alignas(32) double qx[4], qy[4], sx[4], sy[4];
  int aligned;  // bit i: pixel i's footprint is aligned (see AlignedFrame)
};

// h[i] x + h[i + 1] y + h[i + 2], summed in that order as Homography::Map does.
TEXCUT_AVX2_INLINE __m256d Line(const double* h, int i, __m256d x, double y) {
  return _mm256_add_pd(
      _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(h[i]), x), _mm256_set1_pd(h[i + 1] * y)),
      _mm256_set1_pd(h[i + 2]));
}

// (h[i] - p h[j]) f: a column of the derivative, in source pixels.
TEXCUT_AVX2_INLINE __m256d Column(const double* h, int i, __m256d p, int j, __m256d f) {
  return _mm256_mul_pd(_mm256_sub_pd(_mm256_set1_pd(h[i]), _mm256_mul_pd(p, _mm256_set1_pd(h[j]))),
                       f);
}

TEXCUT_AVX2_INLINE void Footprints(const OutputRow& row, std::int32_t u, FourFootprints& out) {
  const double* h = row.h;
  const __m256d x = _mm256_add_pd(_mm256_set1_pd(u), _mm256_setr_pd(0.5, 1.5, 2.5, 3.5));
  const __m256d w = Line(h, 6, x, row.y);
  const __m256d px = _mm256_div_pd(Line(h, 0, x, row.y), w);
  const __m256d py = _mm256_div_pd(Line(h, 3, x, row.y), w);
  const __m256d f = _mm256_div_pd(_mm256_set1_pd(row.inv_scale), w);
  const __m256d ux = Column(h, 0, px, 6, f), vx = Column(h, 1, px, 7, f);
  const __m256d uy = Column(h, 3, py, 6, f), vy = Column(h, 4, py, 7, f);
  const __m256d sign = _mm256_set1_pd(-0.0), one = _mm256_set1_pd(1.0);
  const __m256d aux = _mm256_andnot_pd(sign, ux), auy = _mm256_andnot_pd(sign, uy);
  const __m256d avx = _mm256_andnot_pd(sign, vx), avy = _mm256_andnot_pd(sign, vy);
  const __m256d sx = _mm256_max_pd(one, aux), sy = _mm256_max_pd(one, avy);
  const __m256d slant = _mm256_set1_pd(kAlignedSlant), widest = _mm256_set1_pd(kMaxAlignedWidth);
  const __m256d finite = _mm256_set1_pd(1.7976931348623157e308);
  __m256d ok = _mm256_and_pd(_mm256_cmp_pd(auy, _mm256_mul_pd(slant, aux), _CMP_LE_OQ),
                             _mm256_cmp_pd(avx, _mm256_mul_pd(slant, avy), _CMP_LE_OQ));
  ok = _mm256_and_pd(ok, _mm256_and_pd(_mm256_cmp_pd(sx, widest, _CMP_LE_OQ),
                                       _mm256_cmp_pd(sy, widest, _CMP_LE_OQ)));
  // Enlarging both ways: aligned whatever the slant.
  const __m256d lu = _mm256_add_pd(_mm256_mul_pd(ux, ux), _mm256_mul_pd(uy, uy));
  const __m256d lv = _mm256_add_pd(_mm256_mul_pd(vx, vx), _mm256_mul_pd(vy, vy));
  ok = _mm256_or_pd(ok, _mm256_and_pd(_mm256_cmp_pd(lu, one, _CMP_LE_OQ),
                                      _mm256_cmp_pd(lv, one, _CMP_LE_OQ)));
  ok = _mm256_and_pd(ok, _mm256_and_pd(
                             _mm256_cmp_pd(_mm256_andnot_pd(sign, px), finite, _CMP_LE_OQ),
                             _mm256_cmp_pd(_mm256_andnot_pd(sign, py), finite, _CMP_LE_OQ)));
  out.aligned = _mm256_movemask_pd(ok);
  const __m256d s = _mm256_set1_pd(row.inv_scale);
  _mm256_store_pd(out.qx, _mm256_sub_pd(_mm256_mul_pd(px, s), _mm256_set1_pd(row.left)));
  _mm256_store_pd(out.qy, _mm256_sub_pd(_mm256_mul_pd(py, s), _mm256_set1_pd(row.top)));
  _mm256_store_pd(out.sx, sx);
  _mm256_store_pd(out.sy, sy);
}


}  // namespace texcut::row_avx2

#endif
