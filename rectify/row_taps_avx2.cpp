// The kernels of row_taps.cpp eight taps at a time with AVX2: the Lanczos-2
// polynomial on eight coordinates at once, eight neighbouring pixels by one
// load. Weights are the plain version's to float rounding.
#if defined(__x86_64__)

#include <immintrin.h>

#include <cmath>

#include "rectify/lanczos2.h"
#include "rectify/row_taps.h"

#define TEXCUT_AVX2 __attribute__((target("avx2,fma")))
#define TEXCUT_AVX2_INLINE __attribute__((target("avx2,fma"), always_inline)) inline

namespace texcut {

namespace {

// Lanczos2 of eight coordinates, the same polynomial as the plain one.
TEXCUT_AVX2_INLINE __m256 Lanczos2x8(__m256 x) {
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 u = _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(0.25f), x), x);
  __m256 r = _mm256_set1_ps(kLanczos2R[5]);
  for (int i = 4; i >= 0; --i) r = _mm256_fmadd_ps(r, u, _mm256_set1_ps(kLanczos2R[i]));
  const __m256 v = _mm256_mul_ps(
      _mm256_mul_ps(_mm256_fnmadd_ps(_mm256_set1_ps(4.0f), u, one), _mm256_sub_ps(one, u)),
      _mm256_fmadd_ps(r, u, one));
  return _mm256_and_ps(v, _mm256_cmp_ps(u, one, _CMP_LT_OQ));
}

TEXCUT_AVX2_INLINE float Sum(__m256 v) {
  const __m128 s = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
  const __m128 t = _mm_add_ps(s, _mm_movehl_ps(s, s));
  return _mm_cvtss_f32(_mm_add_ss(t, _mm_shuffle_ps(t, t, 1)));
}

// Blue, green, red sums times `scale`, rounded and clamped to bytes, as
// 0x00RRGGBB; the fourth lane is ignored.
TEXCUT_AVX2_INLINE std::uint32_t PackMean(__m128 bgr, __m128 scale) {
  const __m128 v = _mm_min_ps(
      _mm_max_ps(_mm_add_ps(_mm_mul_ps(bgr, scale), _mm_set1_ps(0.5f)), _mm_setzero_ps()),
      _mm_set1_ps(255.0f));
  const __m128i i = _mm_cvttps_epi32(v);
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(i, i), i))) &
         0xFFFFFFu;
}

TEXCUT_AVX2_INLINE __m256i LanesBelow(int n) {
  return _mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// The weights of n taps along one axis, at kernel coordinates (first + k +
// 0.5 - centre) / unit as the plain version computes them, into w (lanes
// past n weigh nothing, up to a multiple of 8); returns their sum.
TEXCUT_AVX2_INLINE float WindowWeights(float* w, int n, std::int64_t first, double centre,
                                       double unit) {
  const __m256 lanes = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256 base = _mm256_set1_ps(static_cast<float>(static_cast<double>(first) + 0.5 - centre));
  const __m256 inverse = _mm256_set1_ps(static_cast<float>(1 / unit));
  __m256 sum = _mm256_setzero_ps();
  for (int g = 0; g < (n + 7) / 8; ++g) {
    const __m256 k = _mm256_add_ps(lanes, _mm256_set1_ps(static_cast<float>(8 * g)));
    const __m256 e = _mm256_mul_ps(_mm256_add_ps(k, base), inverse);
    const __m256 v = _mm256_and_ps(Lanczos2x8(e), _mm256_castsi256_ps(LanesBelow(n - 8 * g)));
    _mm256_store_ps(w + 8 * g, v);
    sum = _mm256_add_ps(sum, v);
  }
  return Sum(sum);
}

// Adds eight pixels' channels (0x00RRGGBB words) times w to the sums.
TEXCUT_AVX2_INLINE void AddPixels(__m256i c, __m256 w, __m256& sr, __m256& sg, __m256& sb) {
  const __m256i byte = _mm256_set1_epi32(0xFF);
  sr = _mm256_fmadd_ps(w, _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(c, 16), byte)), sr);
  sg = _mm256_fmadd_ps(w, _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(c, 8), byte)), sg);
  sb = _mm256_fmadd_ps(w, _mm256_cvtepi32_ps(_mm256_and_si256(c, byte)), sb);
}

// A 4 x 4 window inside the source from its top-left pixel: two pixels to a
// register, blue, green, red, unused, each channel its own lane, so that no
// channel is taken apart and only the two halves are summed at the end.
TEXCUT_AVX2_INLINE std::uint32_t Window4x4(const std::uint32_t* p, std::ptrdiff_t stride, __m128 wx,
                                           __m128 wy, __m128 to_byte) {
  const __m256 w4 = _mm256_castps128_ps256(wx);
  const __m256 w01 = _mm256_permutevar8x32_ps(w4, _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1));
  const __m256 w23 = _mm256_permutevar8x32_ps(w4, _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3));
  alignas(16) float wr[4];
  _mm_store_ps(wr, wy);
  __m256 acc = _mm256_setzero_ps();
  for (int r = 0; r < 4; ++r, p += stride) {
    const __m256 a = _mm256_cvtepi32_ps(
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
    const __m256 b = _mm256_cvtepi32_ps(
        _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + 2))));
    const __m256 row = _mm256_fmadd_ps(w23, b, _mm256_mul_ps(w01, a));
    acc = _mm256_fmadd_ps(row, _mm256_set1_ps(wr[r]), acc);
  }
  const __m128 bgr = _mm_add_ps(_mm256_castps256_ps128(acc), _mm256_extractf128_ps(acc, 1));
  return PackMean(bgr, to_byte);
}

}  // namespace

TEXCUT_AVX2 void RowTapsAvx2(const std::uint32_t* pixels, std::int64_t count, float e0, float de0,
                             float e1, float de1, TapSums& sums) {
  const __m256 lanes = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256 vde0 = _mm256_set1_ps(de0), vde1 = _mm256_set1_ps(de1);
  __m256 sw = _mm256_setzero_ps(), sr = sw, sg = sw, sb = sw;
  for (std::int64_t k = 0; k < count; k += 8) {
    const __m256 kf = _mm256_add_ps(lanes, _mm256_set1_ps(static_cast<float>(k)));
    // Same operations as the plain version: multiply, then add.
    const __m256 a = _mm256_add_ps(_mm256_mul_ps(kf, vde0), _mm256_set1_ps(e0));
    const __m256 b = _mm256_add_ps(_mm256_mul_ps(kf, vde1), _mm256_set1_ps(e1));
    const __m256i live = LanesBelow(static_cast<int>(count - k < 8 ? count - k : 8));
    const __m256 w = _mm256_and_ps(_mm256_mul_ps(Lanczos2x8(a), Lanczos2x8(b)), _mm256_castsi256_ps(live));
    sw = _mm256_add_ps(sw, w);
    if (pixels != nullptr) {
      // Lanes past the row's end are not read.
      AddPixels(_mm256_maskload_epi32(reinterpret_cast<const int*>(pixels + k), live), w, sr, sg, sb);
    }
  }
  sums.w += Sum(sw);
  sums.r += Sum(sr);
  sums.g += Sum(sg);
  sums.b += Sum(sb);
}

TEXCUT_AVX2 void AlignedTapsAvx2(const std::uint32_t* pixels, std::int32_t width,
                                 std::int32_t height, std::ptrdiff_t stride,
                                 const AlignedWindow& w, TapSums& sums) {
  const __m256i lane_index = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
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
      // Columns outside the source are not read.
      AddPixels(_mm256_maskload_epi32(reinterpret_cast<const int*>(row + 8 * g), inside[g]),
                _mm256_mul_ps(wy, _mm256_loadu_ps(w.wx + 8 * g)), sr, sg, sb);
    }
  }
  sums.r += Sum(sr);
  sums.g += Sum(sg);
  sums.b += Sum(sb);
}

namespace {

// One output pixel from the aligned kernel centred at source (qx, qy), sx
// by sy source pixels a unit, at most kMaxSmallTaps taps a side; pixels
// outside the source are black.
TEXCUT_AVX2_INLINE std::uint32_t AlignedPixel(const std::uint32_t* pixels, std::int32_t width,
                                              std::int32_t height, std::ptrdiff_t stride,
                                              double qx, double qy, double sx, double sy) {
  if (sx == 1 && sy == 1) {
    // Where the mapping enlarges both ways: four taps each way, at offsets
    // -1 - t, -t, 1 - t, 2 - t from the centre (t its place between two
    // pixels), all eight weights in one evaluation.
    const double fx = std::floor(qx - 0.5), fy = std::floor(qy - 0.5);
    const auto c0 = static_cast<std::int64_t>(fx) - 1, r0 = static_cast<std::int64_t>(fy) - 1;
    if (c0 >= 0 && c0 + 4 <= width && r0 >= 0 && r0 + 4 <= height) {
      const auto tx = static_cast<float>(qx - 0.5 - fx), ty = static_cast<float>(qy - 0.5 - fy);
      const __m256 w = Lanczos2x8(_mm256_sub_ps(_mm256_setr_ps(-1, 0, 1, 2, -1, 0, 1, 2),
                                                _mm256_setr_ps(tx, tx, tx, tx, ty, ty, ty, ty)));
      const __m128 wx = _mm256_castps256_ps128(w), wy = _mm256_extractf128_ps(w, 1);
      // Both sums at once: lanes 0 and 1 of the pairwise additions.
      const __m128 pairs = _mm_hadd_ps(wx, wy);
      const __m128 sums = _mm_hadd_ps(pairs, pairs);
      const float weight = _mm_cvtss_f32(sums) * _mm_cvtss_f32(_mm_shuffle_ps(sums, sums, 1));
      return Window4x4(pixels + r0 * stride + c0, stride, wx, wy, _mm_set1_ps(1.0f / weight));
    }
  }
  constexpr double kLobes = 2;
  const auto c0 = static_cast<std::int64_t>(std::ceil(qx - kLobes * sx - 0.5));
  const auto c1 = static_cast<std::int64_t>(std::floor(qx + kLobes * sx - 0.5));
  const auto r0 = static_cast<std::int64_t>(std::ceil(qy - kLobes * sy - 0.5));
  const auto r1 = static_cast<std::int64_t>(std::floor(qy + kLobes * sy - 0.5));
  const int nx = static_cast<int>(c1 - c0 + 1), ny = static_cast<int>(r1 - r0 + 1);
  alignas(32) float wx[kMaxSmallTaps], wy[kMaxSmallTaps];
  const float weight = WindowWeights(wx, nx, c0, qx, sx) * WindowWeights(wy, ny, r0, qy, sy);
  if (!(weight > 1e-6f)) return 0;
  const __m128 to_byte = _mm_set1_ps(1.0f / weight);

  if (nx <= 4 && ny <= 4 && c0 >= 0 && c0 + 4 <= width && r0 >= 0 && r0 + 4 <= height) {
    return Window4x4(pixels + r0 * stride + c0, stride, _mm_load_ps(wx), _mm_load_ps(wy), to_byte);
  }

  // Columns inside the source, group by group: the others are not read.
  const int gx = (nx + 7) / 8;
  const __m256i lane_index = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  __m256i inside[kMaxSmallTaps / 8];
  for (int g = 0; g < gx; ++g) {
    const __m256i k = _mm256_add_epi32(lane_index, _mm256_set1_epi32(static_cast<int>(c0) + 8 * g));
    inside[g] = _mm256_and_si256(LanesBelow(nx - 8 * g),
                                 _mm256_and_si256(_mm256_cmpgt_epi32(k, _mm256_set1_epi32(-1)),
                                                  _mm256_cmpgt_epi32(_mm256_set1_epi32(width), k)));
  }
  __m256 sr = _mm256_setzero_ps(), sg = sr, sb = sr;
  for (int r = 0; r < ny; ++r) {
    const std::int64_t j = r0 + r;
    if (j < 0 || j >= height || wy[r] == 0) continue;
    const std::uint32_t* row = pixels + j * stride + c0;
    const __m256 wr = _mm256_set1_ps(wy[r]);
    for (int g = 0; g < gx; ++g) {
      AddPixels(_mm256_maskload_epi32(reinterpret_cast<const int*>(row + 8 * g), inside[g]),
                _mm256_mul_ps(_mm256_load_ps(wx + 8 * g), wr), sr, sg, sb);
    }
  }
  return PackMean(_mm_setr_ps(Sum(sb), Sum(sg), Sum(sr), 0), to_byte);
}

}  // namespace

TEXCUT_AVX2 std::int32_t OutputRowAvx2(const OutputRow& row, std::int32_t* rest) {
  const double* h = row.h;
  const double y = row.y, s = row.inv_scale, slant = row.aligned_slant;
  // The homography's numerators and denominator move by fixed steps along
  // the row.
  double nx = h[0] * 0.5 + h[1] * y + h[2], ny = h[3] * 0.5 + h[4] * y + h[5];
  double d = h[6] * 0.5 + h[7] * y + h[8];
  std::int32_t left_over = 0;
  for (std::int32_t u = 0; u < row.count; ++u, nx += h[0], ny += h[3], d += h[6]) {
    const double iw = 1 / d;
    const double px = nx * iw, py = ny * iw;
    const double f = iw * s;
    const double ux = (h[0] - px * h[6]) * f, vx = (h[1] - px * h[7]) * f;
    const double uy = (h[3] - py * h[6]) * f, vy = (h[4] - py * h[7]) * f;
    const double sx = std::max(1.0, std::abs(ux)), sy = std::max(1.0, std::abs(vy));
    if (std::abs(uy) <= slant * std::abs(ux) && std::abs(vx) <= slant * std::abs(vy) &&
        sx <= kSmallAlignedWidth && sy <= kSmallAlignedWidth && std::isfinite(px) &&
        std::isfinite(py)) {
      row.out[u] = AlignedPixel(row.pixels, row.width, row.height, row.stride,
                                px * s - row.left, py * s - row.top, sx, sy);
    } else {
      rest[left_over++] = u;
    }
  }
  return left_over;
}

}  // namespace texcut

#endif
