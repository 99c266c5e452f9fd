#pragma once

// The pieces of the AVX2 row code (row_taps_avx2.cpp) that the other
// filters' kernels (mitchell_taps_avx2.cpp, clamped_taps_avx2.cpp) and the
// cut with colour fringes (tca_row_avx2.cpp) share: the kernels of eight
// coordinates, the aligned window at the source's edge, the tap classes,
// four footprints at a time and the clamped filter's range. Only for files
// built with AVX2 in their functions' targets.
#if defined(__x86_64__)

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "rectify/clamped.h"
#include "rectify/footprint.h"
#include "rectify/lanczos3.h"
#include "rectify/mitchell.h"
#include "rectify/row_taps.h"
#include "rectify/row_taps_sse.h"

#define TEXCUT_AVX2 __attribute__((target("avx2,fma")))
#define TEXCUT_AVX2_INLINE __attribute__((target("avx2,fma"), always_inline)) inline
#define TEXCUT_AVX2_INLINE_LAMBDA __attribute__((target("avx2,fma"), always_inline))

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

// Lanczos3 of eight kernel coordinates for the oriented kernel: the root
// factors as one cubic (kLanczos3Roots), 1.13 x the kernel's speed.
TEXCUT_AVX2_INLINE __m256 OrientedLanczos3x8(__m256 x) {
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 u = _mm256_mul_ps(_mm256_mul_ps(x, x), _mm256_set1_ps(1.0f / 9.0f));
  __m256 r = _mm256_set1_ps(kLanczos3R[6]);
  for (int i = 5; i >= 0; --i) r = _mm256_fmadd_ps(r, u, _mm256_set1_ps(kLanczos3R[i]));
  __m256 roots = _mm256_fmadd_ps(_mm256_set1_ps(kLanczos3Roots[2]), u, _mm256_set1_ps(kLanczos3Roots[1]));
  roots = _mm256_fmadd_ps(roots, u, _mm256_set1_ps(kLanczos3Roots[0]));
  roots = _mm256_fmadd_ps(roots, u, one);
  const __m256 v = _mm256_mul_ps(roots, _mm256_fmadd_ps(r, u, one));
  return _mm256_and_ps(v, _mm256_cmp_ps(u, one, _CMP_LT_OQ));
}

// The Mitchell cubic of eight coordinates, its two pieces as mitchell.h
// evaluates them.
TEXCUT_AVX2_INLINE __m256 Mitchellx8(__m256 x) {
  const __m256 t = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), x);
  const __m256 sixth = _mm256_set1_ps(1.0f / 6.0f);
  const __m256 inner = _mm256_mul_ps(
      _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(t, t),
                                  _mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(7.0f), t), _mm256_set1_ps(12.0f))),
                    _mm256_set1_ps(16.0f / 3.0f)),
      sixth);
  const __m256 outer_t = _mm256_sub_ps(
      _mm256_mul_ps(t, _mm256_sub_ps(_mm256_set1_ps(12.0f), _mm256_mul_ps(_mm256_set1_ps(7.0f / 3.0f), t))),
      _mm256_set1_ps(20.0f));
  const __m256 outer = _mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(t, outer_t), _mm256_set1_ps(32.0f / 3.0f)), sixth);
  const __m256 v = _mm256_blendv_ps(outer, inner, _mm256_cmp_ps(t, _mm256_set1_ps(1.0f), _CMP_LT_OQ));
  return _mm256_and_ps(v, _mm256_cmp_ps(t, _mm256_set1_ps(2.0f), _CMP_LT_OQ));
}

// The clamped filter's kernel of eight coordinates, as Clamped() evaluates
// it: its polynomial by Horner's rule, its factors formed with separate
// multiplies and subtractions, exactly 0 at whole numbers.
TEXCUT_AVX2_INLINE __m256 Clampedx8(__m256 x) {
  const __m256 one = _mm256_set1_ps(1.0f);
  const __m256 t = _mm256_mul_ps(x, x);
  const __m256 u = _mm256_mul_ps(t, _mm256_set1_ps(static_cast<float>(1 / (kClampedReach * kClampedReach))));
  __m256 r = _mm256_set1_ps(kClampedR[5]);
  for (int i = 4; i >= 0; --i) r = _mm256_fmadd_ps(r, u, _mm256_set1_ps(kClampedR[i]));
  const __m256 factors =
      _mm256_mul_ps(_mm256_mul_ps(_mm256_sub_ps(one, t),
                                  _mm256_sub_ps(one, _mm256_mul_ps(_mm256_set1_ps(0.25f), t))),
                    _mm256_sub_ps(one, u));
  const __m256 v = _mm256_mul_ps(factors, _mm256_fmadd_ps(r, u, one));
  return _mm256_and_ps(v, _mm256_cmp_ps(u, one, _CMP_LT_OQ));
}

// A filter's kernel as the vector code takes it, eight coordinates at
// once: Aligned for the aligned kernels, whose taps fall on whole numbers
// where it must be exactly 0, Oriented for the oriented kernel, Scalar
// for one coordinate as the plain code takes it; and the
// taps each of TapClass's classes takes along an axis (twice the lobes
// times the class's widest width, rounded up to even); kClamps where the
// mean is held within the range of the pixels about the centre (clamped.h).
struct Lanczos3Avx2 {
  static constexpr double kLobes = kLanczosLobes;
  static constexpr bool kClamps = false;
  static constexpr int kTapsOfClass[3] = {6, 10, 12};
  TEXCUT_AVX2_INLINE static __m256 Aligned(__m256 x) { return Lanczos3x8(x); }
  TEXCUT_AVX2_INLINE static __m256 Oriented(__m256 x) { return OrientedLanczos3x8(x); }
  static float Scalar(float x) { return Lanczos3(x); }
};
struct MitchellAvx2 {
  static constexpr double kLobes = kMitchellLobes;
  static constexpr bool kClamps = false;
  static constexpr int kTapsOfClass[3] = {4, 6, 8};
  TEXCUT_AVX2_INLINE static __m256 Aligned(__m256 x) { return Mitchellx8(x); }
  TEXCUT_AVX2_INLINE static __m256 Oriented(__m256 x) { return Mitchellx8(x); }
  static float Scalar(float x) { return Mitchell(x); }
};
// Its reach of 2.25 takes as many taps as Lanczos-3's; the range's window
// lies among the four taps about the centre (AlignedBatch::Range), which
// six taps hold.
struct ClampedAvx2 {
  static constexpr double kLobes = kClampedReach;
  static constexpr bool kClamps = true;
  static constexpr int kTapsOfClass[3] = {6, 10, 12};
  TEXCUT_AVX2_INLINE static __m256 Aligned(__m256 x) { return Clampedx8(x); }
  TEXCUT_AVX2_INLINE static __m256 Oriented(__m256 x) { return Clampedx8(x); }
  static float Scalar(float x) { return Clamped(x); }
};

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
template <class K>
TEXCUT_AVX2_INLINE float WindowWeights(float* w, int n, std::int64_t first, double centre,
                                       double unit) {
  const __m256 lanes = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256 base = _mm256_set1_ps(static_cast<float>(static_cast<double>(first) + 0.5 - centre));
  const __m256 inverse = _mm256_set1_ps(static_cast<float>(1 / unit));
  __m256 sum = _mm256_setzero_ps();
  for (int g = 0; g < (n + 7) / 8; ++g) {
    const __m256 k = _mm256_add_ps(lanes, _mm256_set1_ps(static_cast<float>(8 * g)));
    const __m256 e = _mm256_mul_ps(_mm256_add_ps(k, base), inverse);
    const __m256 v = _mm256_and_ps(K::Aligned(e), _mm256_castsi256_ps(LanesBelow(n - 8 * g)));
    _mm256_store_ps(w + 8 * g, v);
    sum = _mm256_add_ps(sum, v);
  }
  return Sum(sum);
}

// The clamped filter's range for an aligned footprint whose taps start at
// column c0 and row r0: the window's pixels, their kernel coordinates
// formed as the plain code forms them (AlignedPixelOf). The window is at
// most a source pixel each way (kMaxAlignedWidth is 2), so only the four
// taps about the centre along each axis are looked at.
inline NearRange AlignedRange(const OutputRow& row, std::int64_t c0, std::int64_t r0, double qx,
                              double qy, double sx, double sy) {
  static_assert(kMaxAlignedWidth <= 2);
  NearRange range = AlignedNearRange(sx, sy);
  const auto ix = static_cast<float>(1 / sx), iy = static_cast<float>(1 / sy);
  const auto bx = static_cast<float>(static_cast<double>(c0) + 0.5 - qx);
  const auto by = static_cast<float>(static_cast<double>(r0) + 0.5 - qy);
  const auto kx = static_cast<std::int64_t>(std::floor(qx - 0.5)) - c0;
  const auto ky = static_cast<std::int64_t>(std::floor(qy - 0.5)) - r0;
  for (std::int64_t k = ky - 1; k <= ky + 2; ++k) {
    const float ey = (static_cast<float>(k) + by) * iy;
    const std::int64_t j = r0 + k;
    for (std::int64_t i = kx - 1; i <= kx + 2; ++i) {
      const std::int64_t x = c0 + i;
      const bool inside = j >= 0 && j < row.height && x >= 0 && x < row.width;
      range.Take((static_cast<float>(i) + bx) * ix, ey, inside ? row.pixels[j * row.stride + x] : 0);
    }
  }
  return range;
}

// An aligned footprint of any width up to kMaxAlignedWidth, its window up
// to kMaxAlignedTaps columns and rows; columns outside the source are not
// read.
template <class K>
TEXCUT_AVX2_INLINE std::uint32_t AlignedPixel(const OutputRow& row, double qx, double qy,
                                              double sx, double sy) {
  const auto [c0, r0, nx, ny] = AlignedWindowAt<K>(qx, qy, sx, sy);
  alignas(32) float wx[kMaxAlignedTaps], wy[kMaxAlignedTaps];
  const float weight = WindowWeights<K>(wx, nx, c0, qx, sx) * WindowWeights<K>(wy, ny, r0, qy, sy);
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
  const __m128 bgr = _mm_setr_ps(Sum(sb), Sum(sg), Sum(sr), 0);
  if constexpr (K::kClamps) {
    const NearRange range = AlignedRange(row, c0, r0, qx, qy, sx, sy);
    return PackHeldMean(bgr, _mm_set1_ps(1.0f / weight), range.least(), range.largest());
  }
  return PackMean(bgr, _mm_set1_ps(1.0f / weight));
}

// Which batch an axis's kernel width goes to, and its taps.
TEXCUT_AVX2_INLINE int TapClass(double width) { return width == 1 ? 0 : width <= 1.5 ? 1 : 2; }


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


// A footprint row's span of `count` source pixels from column `first`,
// eight at a time: a whole group by one load where the row's groups, the
// last one's spare lanes too, all lie inside the source (lanes past the
// span weigh nothing); else only the columns inside the source (first - 1
// < column < width) are read, the others 0.
class RowGroups {
 public:
  TEXCUT_AVX2_INLINE RowGroups(const std::uint32_t* row, std::int64_t first, std::int64_t count,
                               std::int32_t width)
      : row_(row + first),
        below_(_mm256_set1_epi32(static_cast<int>(-1 - first))),
        above_(_mm256_set1_epi32(static_cast<int>(width - first))),
        whole_(first >= 0 && first + (count + 7) / 8 * 8 <= width) {}

  // The group of the span's taps from k on, `live` its lanes within the span.
  TEXCUT_AVX2_INLINE __m256i At(std::int64_t k, __m256i live) const {
    if (whole_) return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row_ + k));
    const __m256i column = _mm256_add_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                                            _mm256_set1_epi32(static_cast<int>(k)));
    const __m256i inside = _mm256_and_si256(
        live, _mm256_and_si256(_mm256_cmpgt_epi32(column, below_), _mm256_cmpgt_epi32(above_, column)));
    return _mm256_maskload_epi32(reinterpret_cast<const int*>(row_ + k), inside);
  }

 private:
  const std::uint32_t* row_;
  __m256i below_, above_;
  bool whole_;
};

// The range of a footprint's window as eight lanes of pixels (the clamped
// filter's): each lane's least and largest channels so far (NearRange's,
// with the kernel coordinates of a group of taps formed as for their
// weights).
struct WindowLanes {
  __m256 w0, w1;
  __m256i least = _mm256_set1_epi32(-1), largest = _mm256_setzero_si256();

  TEXCUT_AVX2_INLINE explicit WindowLanes(const Footprint& fp) {
    const NearRange r = NearRangeOf(fp);
    w0 = _mm256_set1_ps(r.w0());
    w1 = _mm256_set1_ps(r.w1());
  }
  // The live lanes at kernel coordinates (x0, x1) that lie in the window.
  TEXCUT_AVX2_INLINE __m256i Near(__m256 x0, __m256 x1, __m256i live) const {
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    const __m256 in0 = _mm256_cmp_ps(_mm256_and_ps(x0, magnitude), w0, _CMP_LE_OQ);
    const __m256 in1 = _mm256_cmp_ps(_mm256_and_ps(x1, magnitude), w1, _CMP_LE_OQ);
    return _mm256_and_si256(live, _mm256_castps_si256(_mm256_and_ps(in0, in1)));
  }
  TEXCUT_AVX2_INLINE void Take(__m256i c, __m256i near) {
    least = _mm256_min_epu8(least, _mm256_or_si256(c, _mm256_xor_si256(near, _mm256_set1_epi32(-1))));
    largest = _mm256_max_epu8(largest, _mm256_and_si256(c, near));
  }
  TEXCUT_AVX2_INLINE std::uint32_t Least() const {
    return LeastBytes(_mm_min_epu8(_mm256_castsi256_si128(least), _mm256_extracti128_si256(least, 1)));
  }
  TEXCUT_AVX2_INLINE std::uint32_t Largest() const {
    return LargestBytes(_mm_max_epu8(_mm256_castsi256_si128(largest), _mm256_extracti128_si256(largest, 1)));
  }
};

// The kernels that keep no range.
struct NoWindowLanes {
  explicit NoWindowLanes(const Footprint&) {}
};

// The oriented kernel (OrientedPixelPlain's form) with kernel K, of the
// channels in kChannels (1 blue, 2 green, 4 red; the others 0); a kernel
// that clamps holds each channel within its window's range.
template <class K, int kChannels = 7>
TEXCUT_AVX2_INLINE std::uint32_t OrientedPixelOf(const std::uint32_t* pixels, std::int32_t width,
                                                 std::int32_t height, std::ptrdiff_t stride,
                                                 const Footprint& fp) {
  const __m256 lanes = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256 de0 = _mm256_set1_ps(static_cast<float>(fp.a.a));
  const __m256 de1 = _mm256_set1_ps(static_cast<float>(fp.a.c));
  const __m256i byte = _mm256_set1_epi32(0xFF);
  const auto j0 = static_cast<std::int64_t>(std::ceil(fp.qy - fp.ry - 0.5));
  const auto j1 = static_cast<std::int64_t>(std::floor(fp.qy + fp.ry - 0.5));
  // The sums stay in registers over all rows.
  __m256 sw = _mm256_setzero_ps(), sr = sw, sg = sw, sb = sw;
  static_assert(!K::kClamps || kChannels == 7);
  [[maybe_unused]] std::conditional_t<K::kClamps, WindowLanes, NoWindowLanes> window(fp);
  FootprintRowsOf<K> spans(fp, j0);
  // The rows' spans first, a few dozen at a time, then their taps.
  PlannedRows plan;
  for (std::int64_t from = j0; from <= j1; from += kPlannedRows) {
    PlanRows(fp, from, std::min(j1 + 1, from + kPlannedRows), spans, plan);
    for (int i = 0; i < plan.count; ++i) {
      const std::int64_t j = plan.row[i], first = plan.first[i], count = plan.taps[i];
      const bool row_inside = j >= 0 && j < height;
      const RowGroups groups(pixels + j * stride, first, count, width);
      const __m256 e0 = _mm256_set1_ps(plan.e0[i]), e1 = _mm256_set1_ps(plan.e1[i]);
      for (std::int64_t k = 0; k < count; k += 8) {
        const __m256 kf = _mm256_add_ps(lanes, _mm256_set1_ps(static_cast<float>(k)));
        const __m256i live = LanesBelow(static_cast<int>(std::min<std::int64_t>(count - k, 8)));
        const __m256 x0 = _mm256_fmadd_ps(kf, de0, e0), x1 = _mm256_fmadd_ps(kf, de1, e1);
        const __m256 w = _mm256_and_ps(_mm256_mul_ps(K::Oriented(x0), K::Oriented(x1)),
                                       _mm256_castsi256_ps(live));
        sw = _mm256_add_ps(sw, w);
        [[maybe_unused]] __m256i near;
        if constexpr (K::kClamps) near = window.Near(x0, x1, live);
        if (!row_inside) {
          // Black, in the window too.
          if constexpr (K::kClamps) window.Take(_mm256_setzero_si256(), near);
          continue;
        }
        // Columns outside the source come in as black.
        const __m256i c = groups.At(k, live);
        if constexpr (K::kClamps) window.Take(c, near);
        if constexpr ((kChannels & 4) != 0) {
          sr = _mm256_fmadd_ps(w, _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(c, 16), byte)), sr);
        }
        if constexpr ((kChannels & 2) != 0) {
          sg = _mm256_fmadd_ps(w, _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(c, 8), byte)), sg);
        }
        if constexpr ((kChannels & 1) != 0) {
          sb = _mm256_fmadd_ps(w, _mm256_cvtepi32_ps(_mm256_and_si256(c, byte)), sb);
        }
      }
    }
  }
  const float weight = Sum(sw);
  if (!(weight > 1e-6f)) return 0;
  const __m128 bgr = _mm_setr_ps(Sum(sb), Sum(sg), Sum(sr), 0);
  if constexpr (K::kClamps) {
    return PackHeldMean(bgr, _mm_set1_ps(1.0f / weight), window.Least(), window.Largest());
  }
  return PackMean(bgr, _mm_set1_ps(1.0f / weight));
}

// Aligned pixels whose window of kTapsX x kTapsY source pixels lies inside
// the source, waiting for their weights: up to eight at a time share the
// kernel's evaluations (lane i is pixel i), and their windows are then
// summed one by one. Along each axis, six taps cover a kernel one pixel wide
// (the mapping enlarges there), ten one up to one and a half, twelve one up
// to two.
template <class K, int kTapsX, int kTapsY>
class AlignedBatch {
 public:
  explicit AlignedBatch(const OutputRow& row) : row_(row) {}

  // Pixel u with its window's top-left pixel, the centre's place t between
  // two pixels each way, and the kernel's widths.
  TEXCUT_AVX2_INLINE void Add(std::int32_t u, const std::uint32_t* window, float tx, float ty,
                              double sx, double sy) {
    u_[n_] = u;
    window_[n_] = window;
    tx_[n_] = tx;
    ty_[n_] = ty;
    ix_[n_] = static_cast<float>(1 / sx);
    iy_[n_] = static_cast<float>(1 / sy);
    if constexpr (K::kClamps) {
      near_x_[n_] = ClampWindow(sx);
      near_y_[n_] = ClampWindow(sy);
    }
    if (++n_ == 8) Flush();
  }

  TEXCUT_AVX2_INLINE void Flush() {
    if (n_ == 0) return;
    const __m256 sum_y = Weights<kTapsY>(_mm256_load_ps(ty_), _mm256_load_ps(iy_), wy_);
    __m256 sum_x = Weights<kTapsX>(_mm256_load_ps(tx_), _mm256_load_ps(ix_), wx_);
    if constexpr (kTapsX <= 6) {
      // The row weights in fixed point, two taps to a 32-bit word; their sum
      // as rounded normalises, so that weights summing to one still do.
      const __m256 one = _mm256_set1_ps(kFixedOne);
      __m256i wq[6] = {}, sum_q = _mm256_setzero_si256();
      for (int k = 0; k < kTapsX; ++k) {
        wq[k] = _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_load_ps(wx_[k]), one));
        sum_q = _mm256_add_epi32(sum_q, wq[k]);
      }
      const __m256i low = _mm256_set1_epi32(0xFFFF);
      for (int k = 0; k < 3; ++k) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(pairs_[k]),
                           _mm256_or_si256(_mm256_and_si256(wq[2 * k], low),
                                           _mm256_slli_epi32(wq[2 * k + 1], 16)));
      }
      sum_x = _mm256_cvtepi32_ps(sum_q);
    }
    alignas(32) float scale[8];
    _mm256_store_ps(scale, _mm256_div_ps(_mm256_set1_ps(1.0f), _mm256_mul_ps(sum_x, sum_y)));
    for (int i = 0; i < n_; ++i) {
      __m128 bgr;
      if constexpr (kTapsX <= 6) {
        bgr = FixedWindow(window_[i], i);
      } else {
        bgr = Window(window_[i], i);
      }
      if constexpr (K::kClamps) {
        std::uint32_t least, largest;
        Range(window_[i], i, least, largest);
        row_.out[u_[i]] = PackHeldMean(bgr, _mm_set1_ps(scale[i]), least, largest);
      } else {
        row_.out[u_[i]] = PackMean(bgr, _mm_set1_ps(scale[i]));
      }
    }
    n_ = 0;
  }

 private:
  // kTaps weights along one axis into w, taps at offsets -before - t to
  // kTaps - 1 - before - t from the centre, in units of the kernel's width
  // (1 / i); returns their sums.
  template <int kTaps>
  TEXCUT_AVX2_INLINE static __m256 Weights(__m256 t, __m256 i, float (*w)[8]) {
    constexpr int kBefore = kTaps / 2 - 1;
    __m256 sum = _mm256_setzero_ps();
    for (int k = 0; k < kTaps; ++k) {
      const __m256 offset = _mm256_set1_ps(static_cast<float>(k - kBefore));
      const __m256 v = K::Aligned(_mm256_mul_ps(_mm256_sub_ps(offset, t), i));
      _mm256_store_ps(w[k], v);
      sum = _mm256_add_ps(sum, v);
    }
    return sum;
  }

  // Pixel i's weights of taps k and k + 1 along a row, each four times.
  TEXCUT_AVX2_INLINE __m256 WeightPair(int k, int i) const {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_broadcast_ss(&wx_[k][i])),
                                _mm_broadcast_ss(&wx_[k + 1][i]), 1);
  }

  // Pixel i's window from its top-left pixel: two pixels to a register with
  // each channel in its own lane, so that no channel is taken apart and only
  // the two halves are added at the end. Rows the kernel gives nothing are
  // skipped.
  TEXCUT_AVX2_INLINE __m128 Window(const std::uint32_t* p, int i) const {
    __m256 w[kTapsX / 2];
    for (int k = 0; k < kTapsX / 2; ++k) w[k] = WeightPair(2 * k, i);
    __m256 acc = _mm256_setzero_ps();
    for (int r = 0; r < kTapsY; ++r, p += row_.stride) {
      if (wy_[r][i] == 0) continue;
      __m256 line = _mm256_mul_ps(w[0], TwoPixels(p));
      for (int k = 1; k < kTapsX / 2; ++k) line = _mm256_fmadd_ps(w[k], TwoPixels(p + 2 * k), line);
      acc = _mm256_fmadd_ps(line, _mm256_broadcast_ss(&wy_[r][i]), acc);
    }
    return _mm_add_ps(_mm256_castps256_ps128(acc), _mm256_extractf128_ps(acc, 1));
  }

  // Six taps a row in 16-bit fixed point: each row's eight pixels from the
  // window's first are paired channel by channel (pixels 0 and 1, 2 and 3
  // in the low half; 4 and 5, 6 and 7 in the high half), so that one
  // multiply-add weighs two taps of every channel; pixels 6 and 7 weigh
  // nothing. The rows' sums are then weighed in floating point. Reads eight
  // pixels a row.
  static constexpr float kFixedOne = 16384.0f;
  TEXCUT_AVX2_INLINE __m128 FixedWindow(const std::uint32_t* p, int i) const {
    const __m256i pair_channels =
        _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0, 4, 1, 5, 2, 6, 3,
                         7, 8, 12, 9, 13, 10, 14, 11, 15);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i w_low = _mm256_set_m128i(_mm_set1_epi32(pairs_[2][i]), _mm_set1_epi32(pairs_[0][i]));
    const __m256i w_high = _mm256_set_m128i(_mm_setzero_si128(), _mm_set1_epi32(pairs_[1][i]));
    __m256 acc = _mm256_setzero_ps();
    for (int r = 0; r < kTapsY; ++r, p += row_.stride) {
      if (wy_[r][i] == 0) continue;
      const __m256i v = _mm256_shuffle_epi8(
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), pair_channels);
      const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi8(v, zero), w_low),
                                           _mm256_madd_epi16(_mm256_unpackhi_epi8(v, zero), w_high));
      acc = _mm256_fmadd_ps(_mm256_cvtepi32_ps(sum), _mm256_broadcast_ss(&wy_[r][i]), acc);
    }
    return _mm_add_ps(_mm256_castps256_ps128(acc), _mm256_extractf128_ps(acc, 1));
  }

  // Pixel i's window range (the clamped filter's) as its least and largest
  // channels (PackHeldMean's): the window is at most a source pixel each
  // way (see AlignedRange), so it lies among the four taps from the one
  // before the centre's left neighbour, each way; their kernel coordinates
  // as its weights were taken at. A row's four taps are one load.
  TEXCUT_AVX2_INLINE void Range(const std::uint32_t* p, int i, std::uint32_t& least,
                                std::uint32_t& largest) const {
    constexpr int kBeforeX = kTapsX / 2 - 1, kBeforeY = kTapsY / 2 - 1;
    static_assert(kBeforeX >= 1 && kBeforeY >= 1);
    const __m128 ex = _mm_mul_ps(_mm_sub_ps(_mm_setr_ps(-1, 0, 1, 2), _mm_set1_ps(tx_[i])),
                                 _mm_set1_ps(ix_[i]));
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128i near_x =
        _mm_castps_si128(_mm_cmp_ps(_mm_and_ps(ex, magnitude), _mm_set1_ps(near_x_[i]), _CMP_LE_OQ));
    const __m128i far_x = _mm_xor_si128(near_x, _mm_set1_epi32(-1));
    __m128i lo = _mm_set1_epi32(-1), hi = _mm_setzero_si128();
    for (int r = kBeforeY - 1; r <= kBeforeY + 2; ++r) {
      const float ey = (static_cast<float>(r - kBeforeY) - ty_[i]) * iy_[i];
      if (!(std::abs(ey) <= near_y_[i])) continue;
      const __m128i c =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + r * row_.stride + kBeforeX - 1));
      lo = _mm_min_epu8(lo, _mm_or_si128(c, far_x));
      hi = _mm_max_epu8(hi, _mm_and_si128(c, near_x));
    }
    least = LeastBytes(lo);
    largest = LargestBytes(hi);
  }

  const OutputRow& row_;
  int n_ = 0;
  std::int32_t u_[8];
  const std::uint32_t* window_[8];
  alignas(32) float tx_[8] = {};
  alignas(32) float ty_[8] = {};
  alignas(32) float ix_[8] = {};
  alignas(32) float iy_[8] = {};
  float near_x_[8], near_y_[8];  // the clamped filter's window, in kernel units
  alignas(32) float wx_[kTapsX][8];
  alignas(32) float wy_[kTapsY][8];
  alignas(32) std::int32_t pairs_[3][8];
};

// The batches of a row, one for each pair of tap counts.
template <class K>
class RowBatches {
  static constexpr int kT0 = K::kTapsOfClass[0], kT1 = K::kTapsOfClass[1], kT2 = K::kTapsOfClass[2];

 public:
  TEXCUT_AVX2_INLINE explicit RowBatches(const OutputRow& row)
      : b66_(row), b6a_(row), b6c_(row), ba6_(row), baa_(row), bac_(row), bc6_(row), bca_(row),
        bcc_(row) {}

  // Taps: 0 for six, 1 for ten, 2 for twelve, along x and along y.
  TEXCUT_AVX2_INLINE void Add(int taps_x, int taps_y, std::int32_t u, const std::uint32_t* window,
                              float tx, float ty, double sx, double sy) {
    switch (taps_x * 3 + taps_y) {
      case 0: return b66_.Add(u, window, tx, ty, sx, sy);
      case 1: return b6a_.Add(u, window, tx, ty, sx, sy);
      case 2: return b6c_.Add(u, window, tx, ty, sx, sy);
      case 3: return ba6_.Add(u, window, tx, ty, sx, sy);
      case 4: return baa_.Add(u, window, tx, ty, sx, sy);
      case 5: return bac_.Add(u, window, tx, ty, sx, sy);
      case 6: return bc6_.Add(u, window, tx, ty, sx, sy);
      case 7: return bca_.Add(u, window, tx, ty, sx, sy);
      default: return bcc_.Add(u, window, tx, ty, sx, sy);
    }
  }

  TEXCUT_AVX2_INLINE void Flush() {
    b66_.Flush(), b6a_.Flush(), b6c_.Flush(), ba6_.Flush(), baa_.Flush(), bac_.Flush();
    bc6_.Flush(), bca_.Flush(), bcc_.Flush();
  }

 private:
  AlignedBatch<K, kT0, kT0> b66_;
  AlignedBatch<K, kT0, kT1> b6a_;
  AlignedBatch<K, kT0, kT2> b6c_;
  AlignedBatch<K, kT1, kT0> ba6_;
  AlignedBatch<K, kT1, kT1> baa_;
  AlignedBatch<K, kT1, kT2> bac_;
  AlignedBatch<K, kT2, kT0> bc6_;
  AlignedBatch<K, kT2, kT1> bca_;
  AlignedBatch<K, kT2, kT2> bcc_;
};

// The row code (OutputRowFn's form) with kernel K.
template <class K>
TEXCUT_AVX2_INLINE std::int32_t OutputRowOf(const OutputRow& row, std::int32_t* rest) {
  RowBatches<K> batches(row);
  std::int32_t left_over = 0;
  FourFootprints four;
  for (std::int32_t u0 = row.from; u0 < row.to; u0 += 4) {
    Footprints(row, u0, four);
    const int lanes = std::min(4, row.to - u0);
    for (int i = 0; i < lanes; ++i) {
      const std::int32_t u = u0 + i;
      if (!(four.aligned >> i & 1)) {
        rest[left_over++] = u;
        continue;
      }
      const double qx = four.qx[i], qy = four.qy[i], sx = four.sx[i], sy = four.sy[i];
      const double fx = std::floor(qx - 0.5), fy = std::floor(qy - 0.5);
      const auto tx = static_cast<float>(qx - 0.5 - fx), ty = static_cast<float>(qy - 0.5 - fy);
      const int class_x = TapClass(sx), class_y = TapClass(sy);
      const int taps_x = K::kTapsOfClass[class_x], taps_y = K::kTapsOfClass[class_y];
      const auto c0 = static_cast<std::int64_t>(fx) - (taps_x / 2 - 1);
      const auto r0 = static_cast<std::int64_t>(fy) - (taps_y / 2 - 1);
      // Six taps a row or fewer read eight pixels.
      const int reads = taps_x <= 6 ? 8 : taps_x;
      if (c0 < 0 || c0 + reads > row.width || r0 < 0 || r0 + taps_y > row.height) {
        // At the source's edge: the general window reads only what is there.
        row.out[u] = AlignedPixel<K>(row, qx, qy, sx, sy);
      } else {
        batches.Add(class_x, class_y, u, row.pixels + r0 * row.stride + c0, tx, ty, sx, sy);
      }
    }
  }
  batches.Flush();
  return left_over;
}

}  // namespace texcut::row_avx2

#endif
