#pragma once

// The oriented kernel of row_taps.cpp with AVX-512, for any filter's
// kernel (row_taps_avx512.cpp has Lanczos-3's, mitchell_taps_avx512.cpp
// the Mitchell filter's, clamped_taps_avx512.cpp the clamped filter's,
// with its range): sixteen taps at once,
// twice row_taps_avx2.cpp's, with the row's ends and the source's edges as
// lane masks instead of separate paths (1.3 to 1.65 x the AVX2 kernel on
// footprints of 3 to 8 source pixels, bench_rectify). Weights are the plain
// version's to within 1e-6 (the kernel's root factors multiplied out, as
// in row_taps_avx2.cpp's oriented kernel).
#if defined(__x86_64__)

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "rectify/clamped.h"
#include "rectify/footprint.h"
#include "rectify/lanczos3.h"
#include "rectify/mitchell.h"
#include "rectify/row_taps.h"
#include "rectify/row_taps_sse.h"

// GCC 12's AVX-512 headers leave the unused lanes of some conversions
// undefined on purpose, which its own warnings then report; and functions
// returning vectors are only ever inlined here.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wpsabi"

#define TEXCUT_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx2,fma")))
#define TEXCUT_AVX512_LAMBDA __attribute__((target("avx512f,avx512bw,avx512vl,avx2,fma"), always_inline))
#define TEXCUT_AVX512_INLINE \
  __attribute__((target("avx512f,avx512bw,avx512vl,avx2,fma"), always_inline)) inline

namespace texcut::row_avx512 {

// Lanczos3 of sixteen coordinates, evaluated as OrientedLanczos3x8 in
// row_taps_avx2.h does (the root factors as one cubic); lanes outside the
// kernel and those not in `live` are 0.
TEXCUT_AVX512_INLINE __m512 Lanczos3x16(__m512 x, __mmask16 live) {
  const __m512 one = _mm512_set1_ps(1.0f);
  const __m512 u = _mm512_mul_ps(_mm512_mul_ps(x, x), _mm512_set1_ps(1.0f / 9.0f));
  __m512 r = _mm512_set1_ps(kLanczos3R[6]);
  for (int i = 5; i >= 0; --i) r = _mm512_fmadd_ps(r, u, _mm512_set1_ps(kLanczos3R[i]));
  __m512 roots = _mm512_fmadd_ps(_mm512_set1_ps(kLanczos3Roots[2]), u, _mm512_set1_ps(kLanczos3Roots[1]));
  roots = _mm512_fmadd_ps(roots, u, _mm512_set1_ps(kLanczos3Roots[0]));
  roots = _mm512_fmadd_ps(roots, u, one);
  const __mmask16 inside = _mm512_mask_cmp_ps_mask(live, u, one, _CMP_LT_OQ);
  return _mm512_maskz_mul_ps(inside, roots, _mm512_fmadd_ps(r, u, one));
}

TEXCUT_AVX512_INLINE float Sum(__m512 v) {
  const __m256 h = _mm256_add_ps(_mm512_castps512_ps256(v),
                                 _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(v), 1)));
  return SumOfLanes(_mm_add_ps(_mm256_castps256_ps128(h), _mm256_extractf128_ps(h, 1)));
}

// The Mitchell cubic of sixteen coordinates, as Mitchellx8 in
// row_taps_avx2.h; lanes not in `live` are 0.
TEXCUT_AVX512_INLINE __m512 Mitchellx16(__m512 x, __mmask16 live) {
  const __m512 t = _mm512_abs_ps(x);
  const __m512 sixth = _mm512_set1_ps(1.0f / 6.0f);
  const __m512 inner = _mm512_mul_ps(
      _mm512_add_ps(_mm512_mul_ps(_mm512_mul_ps(t, t),
                                  _mm512_sub_ps(_mm512_mul_ps(_mm512_set1_ps(7.0f), t), _mm512_set1_ps(12.0f))),
                    _mm512_set1_ps(16.0f / 3.0f)),
      sixth);
  const __m512 outer_t = _mm512_sub_ps(
      _mm512_mul_ps(t, _mm512_sub_ps(_mm512_set1_ps(12.0f), _mm512_mul_ps(_mm512_set1_ps(7.0f / 3.0f), t))),
      _mm512_set1_ps(20.0f));
  const __m512 outer = _mm512_mul_ps(_mm512_add_ps(_mm512_mul_ps(t, outer_t), _mm512_set1_ps(32.0f / 3.0f)), sixth);
  const __mmask16 near = _mm512_cmp_ps_mask(t, _mm512_set1_ps(1.0f), _CMP_LT_OQ);
  const __mmask16 inside = _mm512_mask_cmp_ps_mask(live, t, _mm512_set1_ps(2.0f), _CMP_LT_OQ);
  return _mm512_maskz_mov_ps(inside, _mm512_mask_mov_ps(outer, near, inner));
}

// The clamped filter's kernel of sixteen coordinates, as Clamped()
// evaluates it; lanes outside the kernel and those not in `live` are 0.
TEXCUT_AVX512_INLINE __m512 Clampedx16(__m512 x, __mmask16 live) {
  const __m512 one = _mm512_set1_ps(1.0f);
  const __m512 t = _mm512_mul_ps(x, x);
  const __m512 u = _mm512_mul_ps(t, _mm512_set1_ps(static_cast<float>(1 / (kClampedReach * kClampedReach))));
  __m512 r = _mm512_set1_ps(kClampedR[5]);
  for (int i = 4; i >= 0; --i) r = _mm512_fmadd_ps(r, u, _mm512_set1_ps(kClampedR[i]));
  const __m512 factors =
      _mm512_mul_ps(_mm512_mul_ps(_mm512_sub_ps(one, t),
                                  _mm512_sub_ps(one, _mm512_mul_ps(_mm512_set1_ps(0.25f), t))),
                    _mm512_sub_ps(one, u));
  const __mmask16 inside = _mm512_mask_cmp_ps_mask(live, u, one, _CMP_LT_OQ);
  return _mm512_maskz_mul_ps(inside, factors, _mm512_fmadd_ps(r, u, one));
}

// The range of a footprint's window as sixteen lanes of pixels (the
// clamped filter's: NearRange's, the taps' kernel coordinates formed as
// for their weights); the other kernels keep none (NoWindow).
struct Window {
  __m512 w0, w1;
  __m512i least = _mm512_set1_epi32(-1), largest = _mm512_setzero_si512();

  TEXCUT_AVX512_INLINE explicit Window(const Footprint& fp) {
    const NearRange r = NearRangeOf(fp);
    w0 = _mm512_set1_ps(r.w0());
    w1 = _mm512_set1_ps(r.w1());
  }
  // The live lanes at kernel coordinates (x0, x1) that lie in the window.
  TEXCUT_AVX512_INLINE __mmask16 Near(__m512 x0, __m512 x1, __mmask16 live) const {
    return _mm512_mask_cmp_ps_mask(_mm512_mask_cmp_ps_mask(live, _mm512_abs_ps(x0), w0, _CMP_LE_OQ),
                                   _mm512_abs_ps(x1), w1, _CMP_LE_OQ);
  }
  TEXCUT_AVX512_INLINE void Take(__m512i c, __mmask16 near) {
    least = _mm512_min_epu8(least, _mm512_mask_mov_epi32(_mm512_set1_epi32(-1), near, c));
    largest = _mm512_max_epu8(largest, _mm512_maskz_mov_epi32(near, c));
  }
  TEXCUT_AVX512_INLINE void TakeBlack(__mmask16 near) {
    least = _mm512_mask_mov_epi32(least, near, _mm512_setzero_si512());
  }
  TEXCUT_AVX512_INLINE std::uint32_t Pack(__m128 bgr, __m128 scale) const {
    const __m256i l = _mm256_min_epu8(_mm512_castsi512_si256(least), _mm512_extracti64x4_epi64(least, 1));
    const __m256i h = _mm256_max_epu8(_mm512_castsi512_si256(largest), _mm512_extracti64x4_epi64(largest, 1));
    return PackHeldMean(bgr, scale,
                        LeastBytes(_mm_min_epu8(_mm256_castsi256_si128(l), _mm256_extracti128_si256(l, 1))),
                        LargestBytes(_mm_max_epu8(_mm256_castsi256_si128(h), _mm256_extracti128_si256(h, 1))));
  }
};
struct NoWindow {
  explicit NoWindow(const Footprint&) {}
  TEXCUT_AVX512_INLINE __mmask16 Near(__m512, __m512, __mmask16) const { return 0; }
  TEXCUT_AVX512_INLINE void Take(__m512i, __mmask16) {}
  TEXCUT_AVX512_INLINE void TakeBlack(__mmask16) {}
  TEXCUT_AVX512_INLINE std::uint32_t Pack(__m128 bgr, __m128 scale) const { return PackMean(bgr, scale); }
};

// A filter's kernel as the AVX-512 code takes it, sixteen coordinates at
// once, and the range it holds its mean within (Window), if any.
struct Lanczos3Avx512 {
  static constexpr double kLobes = kLanczosLobes;
  using Range = NoWindow;
  TEXCUT_AVX512_INLINE static __m512 Oriented(__m512 x, __mmask16 live) { return Lanczos3x16(x, live); }
};
struct MitchellAvx512 {
  static constexpr double kLobes = kMitchellLobes;
  using Range = NoWindow;
  TEXCUT_AVX512_INLINE static __m512 Oriented(__m512 x, __mmask16 live) { return Mitchellx16(x, live); }
};
struct ClampedAvx512 {
  static constexpr double kLobes = kClampedReach;
  using Range = Window;
  TEXCUT_AVX512_INLINE static __m512 Oriented(__m512 x, __mmask16 live) { return Clampedx16(x, live); }
};

// Sixteen taps' weights at kernel coordinates (e0 + k de0, e1 + k de1), k
// from `kf`; lanes not in `live` weigh nothing.
template <class K>
TEXCUT_AVX512_INLINE __m512 Weights(__m512 kf, __mmask16 live, __m512 e0, __m512 de0, __m512 e1,
                                    __m512 de1) {
  return _mm512_mul_ps(K::Oriented(_mm512_fmadd_ps(kf, de0, e0), live),
                       K::Oriented(_mm512_fmadd_ps(kf, de1, e1), live));
}

// The weights of taps `first` to `first` + 15 of a row's `count`, tap k at
// kernel coordinates (e0 + k de0, e1 + k de1); taps from `count` on weigh
// nothing.
template <class K>
TEXCUT_AVX512_INLINE __m512 TapWeights(std::int64_t first, std::int64_t count, __m512 e0,
                                       __m512 de0, __m512 e1, __m512 de1) {
  const __m512 kf = _mm512_add_ps(_mm512_setr_ps(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                  _mm512_set1_ps(static_cast<float>(first)));
  const std::int64_t left = count - first;
  return Weights<K>(kf, static_cast<__mmask16>(left >= 16 ? 0xFFFF : (1u << left) - 1), e0, de0, e1,
                 de1);
}

// Which of the taps TapWeights weighs lie in the window.
template <class K>
TEXCUT_AVX512_INLINE __mmask16 TapsNear(const typename K::Range& window, std::int64_t first,
                                        std::int64_t count, __m512 e0, __m512 de0, __m512 e1,
                                        __m512 de1) {
  const __m512 kf = _mm512_add_ps(_mm512_setr_ps(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15),
                                  _mm512_set1_ps(static_cast<float>(first)));
  const std::int64_t left = count - first;
  return window.Near(_mm512_fmadd_ps(kf, de0, e0), _mm512_fmadd_ps(kf, de1, e1),
                     static_cast<__mmask16>(left >= 16 ? 0xFFFF : (1u << left) - 1));
}

// Sixteen pixels' colours taken apart and weighed into the sums.
struct ColourSums {
  __m512 r, g, b;
};
template <int kChannels = 7>
TEXCUT_AVX512_INLINE void AddColours(__m512i c, __m512 w, ColourSums& s) {
  // Each channel's byte to the bottom of its word, the rest zero (byte
  // shuffles index within 16-byte lanes).
  const __m512i blue = _mm512_set4_epi32(static_cast<int>(0x8080800Cu), static_cast<int>(0x80808008u),
                                         static_cast<int>(0x80808004u), static_cast<int>(0x80808000u));
  const __m512i green = _mm512_add_epi32(blue, _mm512_set1_epi32(1));
  const __m512i red = _mm512_add_epi32(blue, _mm512_set1_epi32(2));
  if constexpr ((kChannels & 4) != 0) s.r = _mm512_fmadd_ps(w, _mm512_cvtepi32_ps(_mm512_shuffle_epi8(c, red)), s.r);
  if constexpr ((kChannels & 2) != 0) s.g = _mm512_fmadd_ps(w, _mm512_cvtepi32_ps(_mm512_shuffle_epi8(c, green)), s.g);
  if constexpr ((kChannels & 1) != 0) s.b = _mm512_fmadd_ps(w, _mm512_cvtepi32_ps(_mm512_shuffle_epi8(c, blue)), s.b);
}

// Up to eight taps of a row from `pixels` on: taps `first` to `first` +
// taps - 1 of the row whose first tap has kernel coordinates (e0, e1).
struct Piece {
  const std::uint32_t* pixels = nullptr;
  float first = 0, e0 = 0, e1 = 0;
  int taps = 0;
};

// Two pieces as one group of sixteen lanes, a in the low eight and b in the
// high eight; weighed as TapWeights weighs a whole group.
template <class K, int kChannels = 7>
TEXCUT_AVX512_INLINE void AddPieces(const Piece& a, const Piece& b, __m512 de0, __m512 de1,
                                    __m512& sw, ColourSums& sums, typename K::Range& window) {
  auto halves = [](float low, float high) TEXCUT_AVX512_LAMBDA {
    return _mm512_castpd_ps(_mm512_insertf64x4(_mm512_castps_pd(_mm512_set1_ps(low)),
                                               _mm256_castps_pd(_mm256_set1_ps(high)), 1));
  };
  const __m512 eight = _mm512_setr_ps(0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7);
  const __m512 kf = _mm512_add_ps(eight, halves(a.first, b.first));
  const auto live = static_cast<__mmask16>(((1u << a.taps) - 1) | ((1u << b.taps) - 1) << 8);
  const __m512 e0 = halves(a.e0, b.e0), e1 = halves(a.e1, b.e1);
  const __m512 w = Weights<K>(kf, live, e0, de0, e1, de1);
  sw = _mm512_add_ps(sw, w);
  const __m512i c = _mm512_inserti64x4(
      _mm512_castsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(a.pixels))),
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b.pixels)), 1);
  AddColours<kChannels>(c, w, sums);
  window.Take(c, window.Near(_mm512_fmadd_ps(kf, de0, e0), _mm512_fmadd_ps(kf, de1, e1), live));
}

// The oriented kernel (OrientedPixelPlain's form) with kernel K, of the
// channels in kChannels (1 blue, 2 green, 4 red; the others 0); a kernel
// with a Window holds each channel within its range.
template <class K, int kChannels = 7>
TEXCUT_AVX512_INLINE std::uint32_t OrientedPixelOf(const std::uint32_t* pixels, std::int32_t width,
                                                   std::int32_t height, std::ptrdiff_t stride,
                                                   const Footprint& fp) {
  const __m512i lane_index = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m512 de0 = _mm512_set1_ps(static_cast<float>(fp.a.a));
  const __m512 de1 = _mm512_set1_ps(static_cast<float>(fp.a.c));
  const auto j0 = static_cast<std::int64_t>(std::ceil(fp.qy - fp.ry - 0.5));
  const auto j1 = static_cast<std::int64_t>(std::floor(fp.qy + fp.ry - 0.5));
  // The sums stay in registers over all rows.
  __m512 sw = _mm512_setzero_ps();
  ColourSums sums{sw, sw, sw};
  static_assert(std::is_same_v<typename K::Range, NoWindow> || kChannels == 7);
  typename K::Range window(fp);
  Piece waiting;
  FootprintRowsOf<K> spans(fp, j0);
  // The rows' spans first, a few dozen at a time, then their taps.
  PlannedRows plan;
  for (std::int64_t from = j0; from <= j1; from += kPlannedRows) {
    PlanRows(fp, from, std::min(j1 + 1, from + kPlannedRows), spans, plan);
    for (int i = 0; i < plan.count; ++i) {
      const std::int64_t j = plan.row[i], first = plan.first[i], count = plan.taps[i];
      const __m512 e0 = _mm512_set1_ps(plan.e0[i]), e1 = _mm512_set1_ps(plan.e1[i]);
      if (!(j >= 0 && j < height)) {
        // Outside the source: black, weighed all the same.
        for (std::int64_t k = 0; k < count; k += 16) {
          sw = _mm512_add_ps(sw, TapWeights<K>(k, count, e0, de0, e1, de1));
          window.TakeBlack(TapsNear<K>(window, k, count, e0, de0, e1, de1));
        }
        continue;
      }
      const std::uint32_t* row = pixels + j * stride + first;
      if (first >= 0 && first + (count + 15) / 16 * 16 <= width) {
        // The row's groups of sixteen, the last one's spare lanes too, lie
        // inside the source; lanes past the span weigh nothing. A last
        // piece of eight taps or fewer waits for another row's, and the two
        // go as one group: a span of 19, common where the mapping shrinks
        // three times, then takes one group and a half, not two.
        std::int64_t k = 0;
        for (; count - k > 8; k += 16) {
          const __m512 w = TapWeights<K>(k, count, e0, de0, e1, de1);
          sw = _mm512_add_ps(sw, w);
          const __m512i c = _mm512_loadu_si512(row + k);
          AddColours<kChannels>(c, w, sums);
          window.Take(c, TapsNear<K>(window, k, count, e0, de0, e1, de1));
        }
        if (k < count) {
          const Piece piece{row + k, static_cast<float>(k), plan.e0[i], plan.e1[i],
                            static_cast<int>(count - k)};
          if (waiting.taps == 0) {
            waiting = piece;
          } else {
            AddPieces<K, kChannels>(waiting, piece, de0, de1, sw, sums, window);
            waiting.taps = 0;
          }
        }
        continue;
      }
      // Columns inside the source, as offsets from the span's first: below
      // < offset < above. Those outside are not read.
      const __m512i below = _mm512_set1_epi32(static_cast<int>(std::max<std::int64_t>(-1 - first, -1)));
      const __m512i above = _mm512_set1_epi32(static_cast<int>(std::min<std::int64_t>(width - first, count)));
      for (std::int64_t k = 0; k < count; k += 16) {
        const __m512 w = TapWeights<K>(k, count, e0, de0, e1, de1);
        sw = _mm512_add_ps(sw, w);
        const __m512i column = _mm512_add_epi32(lane_index, _mm512_set1_epi32(static_cast<int>(k)));
        const __mmask16 inside =
            _mm512_cmpgt_epi32_mask(column, below) & _mm512_cmpgt_epi32_mask(above, column);
        // Columns outside the source come in as black.
        const __m512i c = _mm512_maskz_loadu_epi32(inside, row + k);
        AddColours<kChannels>(c, w, sums);
        window.Take(c, TapsNear<K>(window, k, count, e0, de0, e1, de1));
      }
    }
  }
  if (waiting.taps != 0) {
    AddPieces<K, kChannels>(waiting, Piece{waiting.pixels, 0, 0, 0, 0}, de0, de1, sw, sums, window);
  }
  const float weight = Sum(sw);
  if (!(weight > 1e-6f)) return 0;
  return window.Pack(_mm_setr_ps(Sum(sums.b), Sum(sums.g), Sum(sums.r), 0), _mm_set1_ps(1.0f / weight));
}

}  // namespace texcut::row_avx512

#endif
