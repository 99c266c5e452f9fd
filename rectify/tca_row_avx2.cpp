// The row code of the cut with colour fringes (tca_taps.h) with AVX2, for
// each filter:
// aligned footprints eight at a time as row_taps_avx2.cpp makes them, with
// each channel's weights in that channel's own lanes. The kernel's shape is
// green's for all three; the channels' centres lie a little apart, so each
// pixel's window spans all three channels' (up to kMaxSpread source pixels
// more each way), and each channel weighs it by its own taps, which are
// zero outside its own window. The sums go as row_taps_avx2.cpp's, so that
// channels that do not move give its bytes.
#if defined(__x86_64__)

#include "rectify/row_taps_avx2.h"
#include "rectify/tca_taps.h"

namespace texcut {

using namespace row_avx2;

namespace {

// How far apart, in whole source pixels, the channels' windows may start
// for a pixel to be batched; pixels whose windows lie further apart (none
// of a real lens's fringes at its own size) go one at a time.
constexpr int kMaxSpread = 2;

// Aligned pixels whose windows lie inside the source, waiting for their
// weights: up to eight at a time share the kernel's evaluations (lane i is
// pixel i), three times, once for each channel's centre.
template <class K, int kTapsX, int kTapsY>
class TcaBatch {
 public:
  static constexpr int kSlotsX = kTapsX + kMaxSpread, kSlotsY = kTapsY + kMaxSpread;
  // Windows of up to eight slots a row go in fixed point.
  static constexpr bool kFixed = kSlotsX <= 8;

  explicit TcaBatch(const OutputRow& row) : row_(row) {}

  // Pixel u with its window's top-left pixel, each channel's centre's
  // place t from that pixel's (less the kernel's taps before it), 1 / the
  // kernel's widths, and how much wider than the kernel's the window is.
  TEXCUT_AVX2_INLINE void Add(std::int32_t u, const std::uint32_t* window, const float* tx,
                              const float* ty, float ix, float iy, int spread_x, int spread_y) {
    u_[n_] = u;
    window_[n_] = window;
    for (int c = 0; c < 3; ++c) {
      tx_[c][n_] = tx[c];
      ty_[c][n_] = ty[c];
    }
    ix_[n_] = ix;
    iy_[n_] = iy;
    spread_x_[n_] = spread_x;
    spread_y_[n_] = spread_y;
    if (++n_ == 8) Flush();
  }

  TEXCUT_AVX2_INLINE void Flush() {
    if (n_ == 0) return;
    alignas(32) float scale[3][8];
    for (int c = 0; c < 3; ++c) {
      const __m256 sum_y = Weights<kTapsY, kSlotsY>(_mm256_load_ps(ty_[c]), _mm256_load_ps(iy_), wy_[c]);
      __m256 sum_x = Weights<kTapsX, kSlotsX>(_mm256_load_ps(tx_[c]), _mm256_load_ps(ix_), wx_[c]);
      if constexpr (kFixed) {
        // Fixed point as row_taps_avx2.cpp's six taps, two slots to a word.
        const __m256 one = _mm256_set1_ps(kFixedOne);
        __m256i wq[kSlotsX], sum_q = _mm256_setzero_si256();
        for (int k = 0; k < kSlotsX; ++k) {
          wq[k] = _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_load_ps(wx_[c][k]), one));
          sum_q = _mm256_add_epi32(sum_q, wq[k]);
        }
        const __m256i low = _mm256_set1_epi32(0xFFFF);
        for (int k = 0; k < kSlotsX / 2; ++k) {
          _mm256_store_si256(reinterpret_cast<__m256i*>(pairs_[k][c]),
                             _mm256_or_si256(_mm256_and_si256(wq[2 * k], low),
                                             _mm256_slli_epi32(wq[2 * k + 1], 16)));
        }
        sum_x = _mm256_cvtepi32_ps(sum_q);
      }
      _mm256_store_ps(scale[c], _mm256_div_ps(_mm256_set1_ps(1.0f), _mm256_mul_ps(sum_x, sum_y)));
    }
    for (int i = 0; i < n_; ++i) {
      const __m128 s = _mm_setr_ps(scale[0][i], scale[1][i], scale[2][i], 0);
      if constexpr (kFixed) {
        row_.out[u_[i]] = FixedWindow(window_[i], i, s);
      } else {
        row_.out[u_[i]] = Window(window_[i], i, s);
      }
    }
    n_ = 0;
  }

 private:
  // kSlots weights along one axis into w, slot k at offset k - before - t
  // from the centre, in units of the kernel's width (1 / i), `before` the
  // kernel's own taps before its centre's pixel; returns their sums.
  template <int kTaps, int kSlots>
  TEXCUT_AVX2_INLINE static __m256 Weights(__m256 t, __m256 i, float (*w)[8]) {
    constexpr int kBefore = kTaps / 2 - 1;
    __m256 sum = _mm256_setzero_ps();
    for (int k = 0; k < kSlots; ++k) {
      const __m256 offset = _mm256_set1_ps(static_cast<float>(k - kBefore));
      const __m256 v = K::Aligned(_mm256_mul_ps(_mm256_sub_ps(offset, t), i));
      _mm256_store_ps(w[k], v);
      sum = _mm256_add_ps(sum, v);
    }
    return sum;
  }

  // Pixel i's weights of row r, blue, green and red, in both halves.
  TEXCUT_AVX2_INLINE __m256 RowWeights(int r, int i) const {
    const __m128 w = _mm_setr_ps(wy_[0][r][i], wy_[1][r][i], wy_[2][r][i], 0);
    return _mm256_set_m128(w, w);
  }
  TEXCUT_AVX2_INLINE bool RowWeighs(int r, int i) const {
    return wy_[0][r][i] != 0 || wy_[1][r][i] != 0 || wy_[2][r][i] != 0;
  }

  // Pixel i's window in floating point, two pixels to a register, each
  // channel's weight in its lane.
  TEXCUT_AVX2_INLINE std::uint32_t Window(const std::uint32_t* p, int i, __m128 scale) const {
    const int pairs = (kTapsX + spread_x_[i] + 1) / 2;
    __m256 w[kSlotsX / 2];
    for (int k = 0; k < pairs; ++k) {
      w[k] = _mm256_setr_ps(wx_[0][2 * k][i], wx_[1][2 * k][i], wx_[2][2 * k][i], 0,
                            wx_[0][2 * k + 1][i], wx_[1][2 * k + 1][i], wx_[2][2 * k + 1][i], 0);
    }
    __m256 acc = _mm256_setzero_ps();
    const int rows = kTapsY + spread_y_[i];
    for (int r = 0; r < rows; ++r, p += row_.stride) {
      if (!RowWeighs(r, i)) continue;
      __m256 line = _mm256_mul_ps(w[0], TwoPixels(p));
      for (int k = 1; k < pairs; ++k) line = _mm256_fmadd_ps(w[k], TwoPixels(p + 2 * k), line);
      acc = _mm256_fmadd_ps(line, RowWeights(r, i), acc);
    }
    const __m128 bgr = _mm_add_ps(_mm256_castps256_ps128(acc), _mm256_extractf128_ps(acc, 1));
    return PackMean(bgr, scale);
  }

  // Eight slots a row in 16-bit fixed point, as row_taps_avx2.cpp's six
  // taps (channels paired pixel by pixel, one multiply-add weighing two
  // slots of every channel), with slots 6 and 7 weighed too. Reads eight
  // pixels a row.
  static constexpr float kFixedOne = 16384.0f;
  TEXCUT_AVX2_INLINE __m128i PairWeights(int k, int i) const {
    return _mm_setr_epi32(pairs_[k][0][i], pairs_[k][1][i], pairs_[k][2][i], 0);
  }
  TEXCUT_AVX2_INLINE std::uint32_t FixedWindow(const std::uint32_t* p, int i, __m128 scale) const {
    const __m256i pair_channels =
        _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0, 4, 1, 5, 2, 6, 3,
                         7, 8, 12, 9, 13, 10, 14, 11, 15);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i w_low = _mm256_set_m128i(PairWeights(2, i), PairWeights(0, i));
    const __m256i w_high = _mm256_set_m128i(PairWeights(3, i), PairWeights(1, i));
    __m256 acc = _mm256_setzero_ps();
    const int rows = kTapsY + spread_y_[i];
    for (int r = 0; r < rows; ++r, p += row_.stride) {
      if (!RowWeighs(r, i)) continue;
      const __m256i v = _mm256_shuffle_epi8(
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), pair_channels);
      const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi8(v, zero), w_low),
                                           _mm256_madd_epi16(_mm256_unpackhi_epi8(v, zero), w_high));
      acc = _mm256_fmadd_ps(_mm256_cvtepi32_ps(sum), RowWeights(r, i), acc);
    }
    const __m128 bgr = _mm_add_ps(_mm256_castps256_ps128(acc), _mm256_extractf128_ps(acc, 1));
    return PackMean(bgr, scale);
  }

  const OutputRow& row_;
  int n_ = 0;
  std::int32_t u_[8];
  const std::uint32_t* window_[8];
  int spread_x_[8], spread_y_[8];
  alignas(32) float tx_[3][8] = {};
  alignas(32) float ty_[3][8] = {};
  alignas(32) float ix_[8] = {};
  alignas(32) float iy_[8] = {};
  alignas(32) float wx_[3][kSlotsX][8];
  alignas(32) float wy_[3][kSlotsY][8];
  alignas(32) std::int32_t pairs_[4][3][8] = {};  // slots past kSlotsX weigh nothing
};

// Where the kernel is one source pixel wide both ways (the mapping
// enlarges: most cuts at about a photo's own size), its taps' weights along
// each axis depend on the centre's place between two pixels alone, and are
// read from a table of kSteps places, linearly between the nearest two:
// within 5e-7 of the kernel (its curvature over a step), closer than the
// vector kernels' own polynomial comes to it, for a sixth of its
// evaluations' cost with three channels. Each row holds the taps two
// slots in, so that a channel whose window starts up to two pixels after
// the pixel's reads its slots at once.
template <class K>
class OnePixelWeights {
 public:
  static constexpr int kSteps = 1024;

  OnePixelWeights() {
    constexpr int kTaps = K::kTapsOfClass[0], kBefore = kTaps / 2 - 1;
    for (int i = 0; i <= kSteps; ++i) {
      const double t = static_cast<double>(i) / kSteps;
      for (int k = 0; k < kTaps; ++k) rows_[i][2 + k] = K::Scalar(static_cast<float>(k - kBefore - t));
    }
  }

  // The weights of a window's eight slots for a channel whose taps start
  // `offset` slots in, its centre t in [0, 1) past its own pixel's.
  TEXCUT_AVX2_INLINE __m256 Slots(double t, int offset) const {
    const double f = t * kSteps;
    const int i = std::min(static_cast<int>(f), kSteps - 1);
    const __m256 a = _mm256_loadu_ps(rows_[i] + 2 - offset);
    const __m256 b = _mm256_loadu_ps(rows_[i + 1] + 2 - offset);
    return _mm256_fmadd_ps(_mm256_set1_ps(static_cast<float>(f - i)), _mm256_sub_ps(b, a), a);
  }

 private:
  alignas(64) float rows_[kSteps + 1][16] = {};
};

// A pixel of one-pixel kernels both ways (OnePixelWeights), its window of
// eight slots a row from `p` in fixed point as TcaBatch's, `rows` rows;
// each channel's centre's place t in [0, 1) past its own pixel and that
// pixel's slot in the window, along x and along y.
template <class K>
TEXCUT_AVX2_INLINE std::uint32_t OnePixelWindow(const OutputRow& row, const std::uint32_t* p,
                                                const OnePixelWeights<K>& table, const double* tx,
                                                const int* offset_x, const double* ty,
                                                const int* offset_y, int rows) {
  // Each channel's eight slots as four words of two 16-bit weights, then
  // turned so that each word of the four holds its slots for the three
  // channels: blue, green, red, none.
  __m128i words[4];
  for (int c = 0; c < 3; ++c) {
    const __m256i q = _mm256_cvtps_epi32(
        _mm256_mul_ps(table.Slots(tx[c], offset_x[c]), _mm256_set1_ps(16384.0f)));
    words[c] = _mm_packs_epi32(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1));
  }
  words[3] = _mm_setzero_si128();
  const __m128i bg_low = _mm_unpacklo_epi32(words[0], words[1]), bg_high = _mm_unpackhi_epi32(words[0], words[1]);
  const __m128i r_low = _mm_unpacklo_epi32(words[2], words[3]), r_high = _mm_unpackhi_epi32(words[2], words[3]);
  const __m128i pair[4] = {_mm_unpacklo_epi64(bg_low, r_low), _mm_unpackhi_epi64(bg_low, r_low),
                           _mm_unpacklo_epi64(bg_high, r_high), _mm_unpackhi_epi64(bg_high, r_high)};
  const __m256i w_low = _mm256_set_m128i(pair[2], pair[0]);
  const __m256i w_high = _mm256_set_m128i(pair[3], pair[1]);
  const __m128i ones = _mm_set1_epi16(1);
  __m128i sum_q = _mm_madd_epi16(pair[0], ones);
  for (int k = 1; k < 4; ++k) sum_q = _mm_add_epi32(sum_q, _mm_madd_epi16(pair[k], ones));
  // The rows' weights likewise: lanes of row r in the low half of by_row[r
  // % 4] for r < 4, in the high half for the rest.
  const __m256 wb = table.Slots(ty[0], offset_y[0]), wg = table.Slots(ty[1], offset_y[1]);
  const __m256 wr = table.Slots(ty[2], offset_y[2]), none = _mm256_setzero_ps();
  const __m256 bg0 = _mm256_unpacklo_ps(wb, wg), bg1 = _mm256_unpackhi_ps(wb, wg);
  const __m256 r0 = _mm256_unpacklo_ps(wr, none), r1 = _mm256_unpackhi_ps(wr, none);
  const __m256 by_row[4] = {_mm256_shuffle_ps(bg0, r0, 0x44), _mm256_shuffle_ps(bg0, r0, 0xEE),
                            _mm256_shuffle_ps(bg1, r1, 0x44), _mm256_shuffle_ps(bg1, r1, 0xEE)};
  const __m256 sum_rows = _mm256_add_ps(_mm256_add_ps(by_row[0], by_row[1]), _mm256_add_ps(by_row[2], by_row[3]));
  const __m128 sum_y = _mm_add_ps(_mm256_castps256_ps128(sum_rows), _mm256_extractf128_ps(sum_rows, 1));
  const __m128 scale = _mm_div_ps(_mm_set1_ps(1.0f), _mm_mul_ps(_mm_cvtepi32_ps(sum_q), sum_y));
  const __m256i pair_channels =
      _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0, 4, 1, 5, 2, 6, 3,
                       7, 8, 12, 9, 13, 10, 14, 11, 15);
  const __m256i zero = _mm256_setzero_si256();
  __m256 acc = _mm256_setzero_ps();
  for (int r = 0; r < rows; ++r, p += row.stride) {
    const __m256 w = r < 4 ? _mm256_permute2f128_ps(by_row[r], by_row[r], 0x00)
                           : _mm256_permute2f128_ps(by_row[r - 4], by_row[r - 4], 0x11);
    const __m256i v = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), pair_channels);
    const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi8(v, zero), w_low),
                                         _mm256_madd_epi16(_mm256_unpackhi_epi8(v, zero), w_high));
    acc = _mm256_fmadd_ps(_mm256_cvtepi32_ps(sum), w, acc);
  }
  const __m128 bgr = _mm_add_ps(_mm256_castps256_ps128(acc), _mm256_extractf128_ps(acc, 1));
  return PackMean(bgr, scale);
}

// The batches of a row, one for each pair of tap counts.
template <class K>
class TcaBatches {
  static constexpr int kT0 = K::kTapsOfClass[0], kT1 = K::kTapsOfClass[1], kT2 = K::kTapsOfClass[2];

 public:
  explicit TcaBatches(const OutputRow& row)
      : b66_(row), b6a_(row), b6c_(row), ba6_(row), baa_(row), bac_(row), bc6_(row), bca_(row),
        bcc_(row) {}

  // Tap classes (TapClass) along x and along y; the rest as TcaBatch::Add.
  template <typename... Args>
  TEXCUT_AVX2_INLINE void Add(int class_x, int class_y, Args... args) {
    switch (class_x * 3 + class_y) {
      case 0: return b66_.Add(args...);
      case 1: return b6a_.Add(args...);
      case 2: return b6c_.Add(args...);
      case 3: return ba6_.Add(args...);
      case 4: return baa_.Add(args...);
      case 5: return bac_.Add(args...);
      case 6: return bc6_.Add(args...);
      case 7: return bca_.Add(args...);
      default: return bcc_.Add(args...);
    }
  }

  TEXCUT_AVX2_INLINE void Flush() {
    b66_.Flush(), b6a_.Flush(), b6c_.Flush(), ba6_.Flush(), baa_.Flush(), bac_.Flush();
    bc6_.Flush(), bca_.Flush(), bcc_.Flush();
  }

 private:
  TcaBatch<K, kT0, kT0> b66_;
  TcaBatch<K, kT0, kT1> b6a_;
  TcaBatch<K, kT0, kT2> b6c_;
  TcaBatch<K, kT1, kT0> ba6_;
  TcaBatch<K, kT1, kT1> baa_;
  TcaBatch<K, kT1, kT2> bac_;
  TcaBatch<K, kT2, kT0> bc6_;
  TcaBatch<K, kT2, kT1> bca_;
  TcaBatch<K, kT2, kT2> bcc_;
};

// Four neighbouring pixels' centres through homography h, as Footprints
// forms green's.
TEXCUT_AVX2_INLINE void Centres(const OutputRow& row, const double* h, std::int32_t u, double* qx,
                                double* qy) {
  const __m256d x = _mm256_add_pd(_mm256_set1_pd(u), _mm256_setr_pd(0.5, 1.5, 2.5, 3.5));
  const __m256d w = Line(h, 6, x, row.y);
  const __m256d s = _mm256_set1_pd(row.inv_scale);
  _mm256_store_pd(qx, _mm256_sub_pd(_mm256_mul_pd(_mm256_div_pd(Line(h, 0, x, row.y), w), s),
                                    _mm256_set1_pd(row.left)));
  _mm256_store_pd(qy, _mm256_sub_pd(_mm256_mul_pd(_mm256_div_pd(Line(h, 3, x, row.y), w), s),
                                    _mm256_set1_pd(row.top)));
}

template <class K>
TEXCUT_AVX2_INLINE std::int32_t TcaOutputRowOf(const TcaOutputRow& tca, std::int32_t* rest) {
  const OutputRow& row = tca.row;
  TcaBatches<K> batches(row);
  static const OnePixelWeights<K> one_pixel;
  std::int32_t left_over = 0;
  FourFootprints four;
  alignas(32) double qx[3][4], qy[3][4];
  for (std::int32_t u0 = row.from; u0 < row.to; u0 += 4) {
    Footprints(row, u0, four);
    Centres(row, tca.blue_h, u0, qx[0], qy[0]);
    Centres(row, tca.red_h, u0, qx[2], qy[2]);
    const int lanes = std::min(4, row.to - u0);
    for (int i = 0; i < lanes; ++i) {
      const std::int32_t u = u0 + i;
      qx[1][i] = four.qx[i];
      qy[1][i] = four.qy[i];
      bool finite = four.aligned >> i & 1;
      double fx[3], fy[3];
      for (int c = 0; c < 3; ++c) {
        finite = finite && std::abs(qx[c][i]) < 1e9 && std::abs(qy[c][i]) < 1e9;
        fx[c] = std::floor(qx[c][i] - 0.5);
        fy[c] = std::floor(qy[c][i] - 0.5);
      }
      if (!finite) {
        rest[left_over++] = u;
        continue;
      }
      const double sx = four.sx[i], sy = four.sy[i];
      const double fx0 = std::min({fx[0], fx[1], fx[2]}), fy0 = std::min({fy[0], fy[1], fy[2]});
      const auto spread_x = static_cast<int>(std::max({fx[0], fx[1], fx[2]}) - fx0);
      const auto spread_y = static_cast<int>(std::max({fy[0], fy[1], fy[2]}) - fy0);
      const int class_x = TapClass(sx), class_y = TapClass(sy);
      const int taps_x = K::kTapsOfClass[class_x], taps_y = K::kTapsOfClass[class_y];
      const auto c0 = static_cast<std::int64_t>(fx0) - (taps_x / 2 - 1);
      const auto r0 = static_cast<std::int64_t>(fy0) - (taps_y / 2 - 1);
      // Fixed-point windows read eight pixels a row; the others two at a
      // time.
      const int reads = taps_x + kMaxSpread <= 8 ? 8 : 2 * ((taps_x + spread_x + 1) / 2);
      if (spread_x > kMaxSpread || spread_y > kMaxSpread || c0 < 0 || c0 + reads > row.width ||
          r0 < 0 || r0 + taps_y + spread_y > row.height) {
        // At the source's edge: the general window, for each channel, reads
        // only what is there.
        std::uint32_t v = 0;
        for (int c = 0; c < 3; ++c) {
          v |= AlignedPixel<K>(row, qx[c][i], qy[c][i], sx, sy) & (0xFFu << (8 * c));
        }
        row.out[u] = v;
        continue;
      }
      if (class_x == 0 && class_y == 0) {
        double px[3], py[3];
        int offset_x[3], offset_y[3];
        for (int c = 0; c < 3; ++c) {
          px[c] = qx[c][i] - 0.5 - fx[c];
          py[c] = qy[c][i] - 0.5 - fy[c];
          offset_x[c] = static_cast<int>(fx[c] - fx0);
          offset_y[c] = static_cast<int>(fy[c] - fy0);
        }
        row.out[u] = OnePixelWindow(row, row.pixels + r0 * row.stride + c0, one_pixel, px, offset_x,
                                    py, offset_y, taps_y + spread_y);
        continue;
      }
      float tx[3], ty[3];
      for (int c = 0; c < 3; ++c) {
        tx[c] = static_cast<float>(qx[c][i] - 0.5 - fx0);
        ty[c] = static_cast<float>(qy[c][i] - 0.5 - fy0);
      }
      batches.Add(class_x, class_y, u, row.pixels + r0 * row.stride + c0, tx, ty,
                  static_cast<float>(1 / sx), static_cast<float>(1 / sy), spread_x, spread_y);
    }
  }
  batches.Flush();
  return left_over;
}

}  // namespace

TEXCUT_AVX2 std::int32_t TcaOutputRowAvx2(const TcaOutputRow& row, std::int32_t* rest) {
  return TcaOutputRowOf<Lanczos3Avx2>(row, rest);
}

TEXCUT_AVX2 std::int32_t TcaOutputRowMitchellAvx2(const TcaOutputRow& row, std::int32_t* rest) {
  return TcaOutputRowOf<MitchellAvx2>(row, rest);
}

}  // namespace texcut

#endif
