// The kernels of row_taps.cpp with AVX2: the Lanczos-3 polynomial on eight
// coordinates at once, neighbouring pixels by one load. Weights are the
// plain version's to float rounding.
#if defined(__x86_64__)

#include <immintrin.h>

#include <algorithm>
#include <cmath>

#include "rectify/footprint.h"
#include "rectify/lanczos3.h"
#include "rectify/row_taps.h"

#define TEXCUT_AVX2 __attribute__((target("avx2,fma")))
#define TEXCUT_AVX2_INLINE __attribute__((target("avx2,fma"), always_inline)) inline

namespace texcut {

namespace {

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
  const __m128 s = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
  const __m128 t = _mm_add_ps(s, _mm_movehl_ps(s, s));
  return _mm_cvtss_f32(_mm_add_ss(t, _mm_shuffle_ps(t, t, 1)));
}

TEXCUT_AVX2_INLINE __m256i LanesBelow(int n) {
  return _mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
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

}  // namespace

TEXCUT_AVX2 std::uint32_t OrientedPixelAvx2(const std::uint32_t* pixels, std::int32_t width,
                                           std::int32_t height, std::ptrdiff_t stride,
                                           const Footprint& fp) {
  const __m256 lanes = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i lane_index = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256 de0 = _mm256_set1_ps(static_cast<float>(fp.a.a));
  const __m256 de1 = _mm256_set1_ps(static_cast<float>(fp.a.c));
  const __m256i byte = _mm256_set1_epi32(0xFF);
  const auto j0 = static_cast<std::int64_t>(std::ceil(fp.qy - fp.ry - 0.5));
  const auto j1 = static_cast<std::int64_t>(std::floor(fp.qy + fp.ry - 0.5));
  // The sums stay in registers over all rows.
  __m256 sw = _mm256_setzero_ps(), sr = sw, sg = sw, sb = sw;
  FootprintRows spans(fp, j0);
  for (std::int64_t j = j0; j <= j1; ++j) {
    const double dy = static_cast<double>(j) + 0.5 - fp.qy;
    const RowSpan span = spans.Next();
    if (span.last < span.first) continue;
    const bool row_inside = j >= 0 && j < height;
    const std::uint32_t* row = pixels + j * stride;
    const double dx = static_cast<double>(span.first) + 0.5 - fp.qx;
    const __m256 e0 = _mm256_set1_ps(static_cast<float>(fp.a.a * dx + fp.a.b * dy));
    const __m256 e1 = _mm256_set1_ps(static_cast<float>(fp.a.c * dx + fp.a.d * dy));
    // Columns inside the source: first - 1 < column < width.
    const __m256i below = _mm256_set1_epi32(static_cast<int>(-1 - span.first));
    const __m256i above = _mm256_set1_epi32(static_cast<int>(width - span.first));
    const std::int64_t count = span.last - span.first + 1;
    // Whether the row's groups of eight, the last one's spare lanes too, all
    // lie inside the source.
    const bool whole_groups = span.first >= 0 && span.first + (count + 7) / 8 * 8 <= width;
    for (std::int64_t k = 0; k < count; k += 8) {
      const __m256 kf = _mm256_add_ps(lanes, _mm256_set1_ps(static_cast<float>(k)));
      const __m256i live = LanesBelow(static_cast<int>(std::min<std::int64_t>(count - k, 8)));
      const __m256 w = _mm256_and_ps(
          _mm256_mul_ps(Lanczos3x8(_mm256_add_ps(_mm256_mul_ps(kf, de0), e0)),
                        Lanczos3x8(_mm256_add_ps(_mm256_mul_ps(kf, de1), e1))),
          _mm256_castsi256_ps(live));
      sw = _mm256_add_ps(sw, w);
      if (!row_inside) continue;
      __m256i c;
      if (whole_groups) {
        // Lanes past the span weigh nothing.
        c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + span.first + k));
      } else {
        const __m256i column = _mm256_add_epi32(lane_index, _mm256_set1_epi32(static_cast<int>(k)));
        const __m256i inside = _mm256_and_si256(
            live, _mm256_and_si256(_mm256_cmpgt_epi32(column, below), _mm256_cmpgt_epi32(above, column)));
        // Columns outside the source are not read.
        c = _mm256_maskload_epi32(reinterpret_cast<const int*>(row + span.first + k), inside);
      }
      sr = _mm256_fmadd_ps(w, _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(c, 16), byte)), sr);
      sg = _mm256_fmadd_ps(w, _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(c, 8), byte)), sg);
      sb = _mm256_fmadd_ps(w, _mm256_cvtepi32_ps(_mm256_and_si256(c, byte)), sb);
    }
  }
  const float weight = Sum(sw);
  if (!(weight > 1e-6f)) return 0;
  return PackMean(_mm_setr_ps(Sum(sb), Sum(sg), Sum(sr), 0), _mm_set1_ps(1.0f / weight));
}

namespace {

// Aligned pixels whose window of kTaps x kTaps source pixels lies inside the
// source, waiting for their weights: up to eight at a time share the
// kernel's evaluations (lane i is pixel i), and their windows are then
// summed one by one. Six taps cover footprints one pixel wide (the mapping
// enlarges), ten those up to one and a half, twelve those up to two.
template <int kTaps>
class AlignedBatch {
 public:
  static constexpr int kBefore = kTaps / 2 - 1;  // taps left of the centre's pixel

  explicit AlignedBatch(const OutputRow& row) : row_(row) {}

  // Pixel u with its window's top-left pixel, the centre's place t between
  // two pixels each way, and 1 / the kernel's widths.
  TEXCUT_AVX2_INLINE void Add(std::int32_t u, const std::uint32_t* window, float tx, float ty,
                              float ix, float iy) {
    u_[n_] = u;
    window_[n_] = window;
    tx_[n_] = tx;
    ty_[n_] = ty;
    ix_[n_] = ix;
    iy_[n_] = iy;
    if (++n_ == 8) Flush();
  }

  // Taps at offsets -kBefore - t to kTaps - 1 - kBefore - t from the centre,
  // in units of the kernel's width.
  TEXCUT_AVX2_INLINE void Flush() {
    if (n_ == 0) return;
    const __m256 tx = _mm256_load_ps(tx_), ty = _mm256_load_ps(ty_);
    const __m256 ix = _mm256_load_ps(ix_), iy = _mm256_load_ps(iy_);
    __m256 sum_x = _mm256_setzero_ps(), sum_y = sum_x;
    for (int k = 0; k < kTaps; ++k) {
      const __m256 offset = _mm256_set1_ps(static_cast<float>(k - kBefore));
      const __m256 wx = Lanczos3x8(_mm256_mul_ps(_mm256_sub_ps(offset, tx), ix));
      const __m256 wy = Lanczos3x8(_mm256_mul_ps(_mm256_sub_ps(offset, ty), iy));
      _mm256_store_ps(wx_[k], wx);
      _mm256_store_ps(wy_[k], wy);
      sum_x = _mm256_add_ps(sum_x, wx);
      sum_y = _mm256_add_ps(sum_y, wy);
    }
    alignas(32) float scale[8];
    _mm256_store_ps(scale, _mm256_div_ps(_mm256_set1_ps(1.0f), _mm256_mul_ps(sum_x, sum_y)));
    for (int i = 0; i < n_; ++i) row_.out[u_[i]] = Window(window_[i], i, scale[i]);
    n_ = 0;
  }

 private:
  // Pixel i's weights of taps k and k + 1 along a row, each four times.
  TEXCUT_AVX2_INLINE __m256 WeightPair(int k, int i) const {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_broadcast_ss(&wx_[k][i])),
                                _mm_broadcast_ss(&wx_[k + 1][i]), 1);
  }

  // Pixel i's window from its top-left pixel: two pixels to a register with
  // each channel in its own lane, so that no channel is taken apart and only
  // the two halves are added at the end. Rows the kernel gives nothing are
  // skipped.
  TEXCUT_AVX2_INLINE std::uint32_t Window(const std::uint32_t* p, int i, float scale) const {
    __m256 w[kTaps / 2];
    for (int k = 0; k < kTaps / 2; ++k) w[k] = WeightPair(2 * k, i);
    __m256 acc = _mm256_setzero_ps();
    for (int r = 0; r < kTaps; ++r, p += row_.stride) {
      if (wy_[r][i] == 0) continue;
      __m256 line = _mm256_mul_ps(w[0], TwoPixels(p));
      for (int k = 1; k < kTaps / 2; ++k) line = _mm256_fmadd_ps(w[k], TwoPixels(p + 2 * k), line);
      acc = _mm256_fmadd_ps(line, _mm256_broadcast_ss(&wy_[r][i]), acc);
    }
    const __m128 bgr = _mm_add_ps(_mm256_castps256_ps128(acc), _mm256_extractf128_ps(acc, 1));
    return PackMean(bgr, _mm_set1_ps(scale));
  }

  const OutputRow& row_;
  int n_ = 0;
  std::int32_t u_[8];
  const std::uint32_t* window_[8];
  alignas(32) float tx_[8] = {};
  alignas(32) float ty_[8] = {};
  alignas(32) float ix_[8] = {};
  alignas(32) float iy_[8] = {};
  alignas(32) float wx_[kTaps][8];
  alignas(32) float wy_[kTaps][8];
};

}  // namespace

TEXCUT_AVX2 std::int32_t OutputRowAvx2(const OutputRow& row, std::int32_t* rest) {
  const double* h = row.h;
  const double y = row.y, s = row.inv_scale;
  AlignedBatch<6> enlarged(row);
  AlignedBatch<10> shrinking(row);
  AlignedBatch<12> shrinking_more(row);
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
    // Aligned, as Footprint decides.
    double sx, sy;
    if (!AlignedFrame(ux, uy, vx, vy, sx, sy) || !std::isfinite(px) || !std::isfinite(py)) {
      rest[left_over++] = u;
      continue;
    }
    const double qx = px * s - row.left, qy = py * s - row.top;
    const double fx = std::floor(qx - 0.5), fy = std::floor(qy - 0.5);
    const auto tx = static_cast<float>(qx - 0.5 - fx), ty = static_cast<float>(qy - 0.5 - fy);
    const bool one = sx == 1 && sy == 1;
    const bool mild = sx <= 1.5 && sy <= 1.5;
    const int taps = one ? 6 : mild ? 10 : 12;
    const int before = taps / 2 - 1;
    const auto c0 = static_cast<std::int64_t>(fx) - before;
    const auto r0 = static_cast<std::int64_t>(fy) - before;
    if (c0 < 0 || c0 + taps > row.width || r0 < 0 || r0 + taps > row.height) {
      // At the source's edge: the general window reads only what is there.
      row.out[u] = AlignedPixel(row, qx, qy, sx, sy);
    } else if (one) {
      enlarged.Add(u, row.pixels + r0 * row.stride + c0, tx, ty, 1.0f, 1.0f);
    } else {
      const auto ix = static_cast<float>(1 / sx), iy = static_cast<float>(1 / sy);
      const std::uint32_t* window = row.pixels + r0 * row.stride + c0;
      if (mild) {
        shrinking.Add(u, window, tx, ty, ix, iy);
      } else {
        shrinking_more.Add(u, window, tx, ty, ix, iy);
      }
    }
  }
  enlarged.Flush();
  shrinking.Flush();
  shrinking_more.Flush();
  return left_over;
}

}  // namespace texcut

#endif
