// The row code of the cut with colour fringes (tca_taps.h) with AVX2, for
// each filter: aligned footprints as row_taps_avx2.cpp makes them, with
// each channel's weights in that channel's own lanes. The kernel's shape is
// green's for all three; the channels' centres lie a little apart, so each
// pixel's window spans all three channels' (up to kMaxSpread source pixels
// more each way), and each channel weighs it by its own taps, which are
// zero outside its own window. Rows are summed in 16-bit fixed point, eight
// slots at a time, as row_taps_avx2.cpp sums six taps.
#if defined(__x86_64__)

#include "rectify/row_taps_avx2.h"
#include "rectify/tca_taps.h"

namespace texcut {

using namespace row_avx2;

namespace {

// How far apart, in whole source pixels, the channels' windows may start
// for a pixel to go through the fast code; pixels whose windows lie
// further apart (none of a real lens's fringes at its own size) go through
// the general window, channel by channel.
constexpr int kMaxSpread = 2;

constexpr float kFixedOne = 16384.0f;

// Where the kernel is one source pixel wide along an axis (the mapping
// enlarges: most cuts at about a photo's own size), its taps' weights
// there depend on the centre's place between two pixels alone, and are
// read from a table of kSteps places, linearly between the nearest two:
// within 5e-7 of the kernel (its curvature over a step), closer than the
// vector kernels' own polynomial comes to it, at a fraction of three
// channels' evaluations. Each row holds the taps two slots in, so that a
// channel whose window starts up to two pixels after the pixel's reads its
// slots at once.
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

// Eight slots of a row's weights for the window's multiply-adds (see
// FixedRows): `low` weighs pixels 0, 1 and 4, 5, `high` 2, 3 and 6, 7, each
// 32-bit lane two slots of one channel (blue, green, red, none).
struct FixedSlots {
  __m256i low, high;
};

// From the four words of each channel (two 16-bit slots each: 2j, 2j + 1),
// the slots' multipliers; adds each channel's weights to `sum`.
TEXCUT_AVX2_INLINE FixedSlots PairChannels(__m128i blue, __m128i green, __m128i red, __m128i& sum) {
  const __m128i none = _mm_setzero_si128();
  const __m128i bg_low = _mm_unpacklo_epi32(blue, green), bg_high = _mm_unpackhi_epi32(blue, green);
  const __m128i r_low = _mm_unpacklo_epi32(red, none), r_high = _mm_unpackhi_epi32(red, none);
  const __m128i pair[4] = {_mm_unpacklo_epi64(bg_low, r_low), _mm_unpackhi_epi64(bg_low, r_low),
                           _mm_unpacklo_epi64(bg_high, r_high), _mm_unpackhi_epi64(bg_high, r_high)};
  const __m128i ones = _mm_set1_epi16(1);
  for (const __m128i& p : pair) sum = _mm_add_epi32(sum, _mm_madd_epi16(p, ones));
  return {_mm256_set_m128i(pair[2], pair[0]), _mm256_set_m128i(pair[3], pair[1])};
}

// A channel's eight slot weights in fixed point, as four words.
TEXCUT_AVX2_INLINE __m128i Words(__m256 w) {
  const __m256i q = _mm256_cvtps_epi32(_mm256_mul_ps(w, _mm256_set1_ps(kFixedOne)));
  return _mm_packs_epi32(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1));
}

// Three channels' weights of eight rows turned so that by_row[r % 4] holds
// row r's blue, green, red and none in its low half for r < 4, in its high
// half for the others; returns each channel's sum.
TEXCUT_AVX2_INLINE __m128 TurnRows(__m256 blue, __m256 green, __m256 red, __m256* by_row) {
  const __m256 none = _mm256_setzero_ps();
  const __m256 bg0 = _mm256_unpacklo_ps(blue, green), bg1 = _mm256_unpackhi_ps(blue, green);
  const __m256 r0 = _mm256_unpacklo_ps(red, none), r1 = _mm256_unpackhi_ps(red, none);
  by_row[0] = _mm256_shuffle_ps(bg0, r0, 0x44);
  by_row[1] = _mm256_shuffle_ps(bg0, r0, 0xEE);
  by_row[2] = _mm256_shuffle_ps(bg1, r1, 0x44);
  by_row[3] = _mm256_shuffle_ps(bg1, r1, 0xEE);
  const __m256 sum = _mm256_add_ps(_mm256_add_ps(by_row[0], by_row[1]), _mm256_add_ps(by_row[2], by_row[3]));
  return _mm_add_ps(_mm256_castps256_ps128(sum), _mm256_extractf128_ps(sum, 1));
}

// Row r's weights from TurnRows, in both halves.
TEXCUT_AVX2_INLINE __m256 RowOf(const __m256* by_row, int r) {
  return r < 4 ? _mm256_permute2f128_ps(by_row[r], by_row[r], 0x00)
               : _mm256_permute2f128_ps(by_row[r - 4], by_row[r - 4], 0x11);
}

// The window's blue, green and red sums: `rows` rows from p of kChunks x 8
// pixels, each row's eight pixels paired channel by channel (pixels 0 and
// 1, 2 and 3 in the low half; 4 and 5, 6 and 7 in the high half), so that
// one multiply-add weighs two slots of every channel with its own weights;
// each row's sums then weighed by row_weight(r) in floating point.
template <int kChunks, class RowWeight>
TEXCUT_AVX2_INLINE __m128 FixedRows(const std::uint32_t* p, std::ptrdiff_t stride,
                                    const FixedSlots* slots, int rows, RowWeight row_weight) {
  const __m256i pair_channels =
      _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0, 4, 1, 5, 2, 6, 3,
                       7, 8, 12, 9, 13, 10, 14, 11, 15);
  const __m256i zero = _mm256_setzero_si256();
  __m256 acc = _mm256_setzero_ps();
  for (int r = 0; r < rows; ++r, p += stride) {
    __m256i sum = _mm256_setzero_si256();
    for (int c = 0; c < kChunks; ++c) {
      const __m256i v = _mm256_shuffle_epi8(
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 8 * c)), pair_channels);
      sum = _mm256_add_epi32(sum, _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi8(v, zero), slots[c].low),
                                                   _mm256_madd_epi16(_mm256_unpackhi_epi8(v, zero), slots[c].high)));
    }
    acc = _mm256_fmadd_ps(_mm256_cvtepi32_ps(sum), row_weight(r), acc);
  }
  return _mm_add_ps(_mm256_castps256_ps128(acc), _mm256_extractf128_ps(acc, 1));
}

// 1 / each channel's weight, nothing in the fourth lane.
TEXCUT_AVX2_INLINE __m128 Normaliser(__m128 sum_x, __m128 sum_y) {
  const __m128 xyz = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
  return _mm_and_ps(_mm_div_ps(_mm_set1_ps(1.0f), _mm_mul_ps(sum_x, sum_y)), xyz);
}

// Where each channel's kernel lies along an axis: its centre's place past
// its own pixel, in [0, 1), and that pixel's slot in the window.
struct AxisPlaces {
  double t[3];
  int offset[3];
};

// A pixel whose kernel is one source pixel wide both ways: both axes' weights
// from the table, its window eight slots wide from p, `rows` rows.
template <class K>
TEXCUT_AVX2_INLINE std::uint32_t OnePixelWindow(const OutputRow& row, const std::uint32_t* p,
                                                const OnePixelWeights<K>& table, const AxisPlaces& x,
                                                const AxisPlaces& y, int rows) {
  __m128i sum_q = _mm_setzero_si128();
  const FixedSlots slots = PairChannels(Words(table.Slots(x.t[0], x.offset[0])),
                                        Words(table.Slots(x.t[1], x.offset[1])),
                                        Words(table.Slots(x.t[2], x.offset[2])), sum_q);
  __m256 by_row[4];
  const __m128 sum_y = TurnRows(table.Slots(y.t[0], y.offset[0]), table.Slots(y.t[1], y.offset[1]),
                                table.Slots(y.t[2], y.offset[2]), by_row);
  const __m128 bgr = FixedRows<1>(p, row.stride, &slots, rows,
                                  [&](int r) TEXCUT_AVX2_INLINE_LAMBDA { return RowOf(by_row, r); });
  return PackMean(bgr, Normaliser(_mm_cvtepi32_ps(sum_q), sum_y));
}

// The other aligned pixels whose windows lie inside the source, waiting
// for their weights along x (and along y where the kernel is wider than a
// pixel that way): up to eight at a time share the kernel's evaluations
// (lane i is pixel i), three times, once for each channel's centre.
template <class K, int kTapsX, int kTapsY>
class TcaBatch {
 public:
  static constexpr int kSlotsX = kTapsX + kMaxSpread, kSlotsY = kTapsY + kMaxSpread;
  static constexpr int kChunks = (kSlotsX + 7) / 8;
  // A kernel one pixel wide along y takes its row weights from the table.
  static constexpr bool kTableY = kTapsY == K::kTapsOfClass[0];

  TcaBatch(const OutputRow& row, const OnePixelWeights<K>& table) : row_(row), table_(table) {}

  // Pixel u with its window's top-left pixel, each channel's centre's
  // place from that pixel's (less the kernel's taps before it) along x and
  // y, the same along y as AxisPlaces, 1 / the kernel's widths, and how
  // many more rows than the kernel's the window has.
  TEXCUT_AVX2_INLINE void Add(std::int32_t u, const std::uint32_t* window, const float* tx,
                              const float* ty, const AxisPlaces& y, float ix, float iy,
                              int spread_y) {
    u_[n_] = u;
    window_[n_] = window;
    for (int c = 0; c < 3; ++c) {
      tx_[c][n_] = tx[c];
      ty_[c][n_] = ty[c];
    }
    y_[n_] = y;
    ix_[n_] = ix;
    iy_[n_] = iy;
    spread_y_[n_] = spread_y;
    if (++n_ == 8) Flush();
  }

  TEXCUT_AVX2_INLINE void Flush() {
    if (n_ == 0) return;
    const __m256i low = _mm256_set1_epi32(0xFFFF);
    for (int c = 0; c < 3; ++c) {
      Weights<kTapsX, kSlotsX>(_mm256_load_ps(tx_[c]), _mm256_load_ps(ix_), wx_[c]);
      __m256i wq[8 * kChunks], sum_q = _mm256_setzero_si256();
      for (int k = 0; k < 8 * kChunks; ++k) {
        wq[k] = k < kSlotsX ? _mm256_cvtps_epi32(_mm256_mul_ps(_mm256_load_ps(wx_[c][k]), _mm256_set1_ps(kFixedOne)))
                            : _mm256_setzero_si256();
        sum_q = _mm256_add_epi32(sum_q, wq[k]);
      }
      for (int k = 0; k < 4 * kChunks; ++k) {
        _mm256_store_si256(reinterpret_cast<__m256i*>(words_[k][c]),
                           _mm256_or_si256(_mm256_and_si256(wq[2 * k], low), _mm256_slli_epi32(wq[2 * k + 1], 16)));
      }
      __m256 sum_x = _mm256_cvtepi32_ps(sum_q);
      if constexpr (!kTableY) {
        const __m256 sum_y = Weights<kTapsY, kSlotsY>(_mm256_load_ps(ty_[c]), _mm256_load_ps(iy_), wy_[c]);
        sum_x = _mm256_mul_ps(sum_x, sum_y);
      }
      _mm256_store_ps(sum_[c], sum_x);
    }
    for (int i = 0; i < n_; ++i) row_.out[u_[i]] = Window(i);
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

  TEXCUT_AVX2_INLINE __m128i Pair(int k, int i) const {
    return _mm_setr_epi32(words_[k][0][i], words_[k][1][i], words_[k][2][i], 0);
  }

  TEXCUT_AVX2_INLINE std::uint32_t Window(int i) const {
    FixedSlots slots[kChunks];
    for (int c = 0; c < kChunks; ++c) {
      slots[c] = {_mm256_set_m128i(Pair(4 * c + 2, i), Pair(4 * c, i)),
                  _mm256_set_m128i(Pair(4 * c + 3, i), Pair(4 * c + 1, i))};
    }
    const int rows = kTapsY + spread_y_[i];
    const __m128 sums = _mm_setr_ps(sum_[0][i], sum_[1][i], sum_[2][i], 0);
    if constexpr (kTableY) {
      const AxisPlaces& y = y_[i];
      __m256 by_row[4];
      const __m128 sum_y = TurnRows(table_.Slots(y.t[0], y.offset[0]), table_.Slots(y.t[1], y.offset[1]),
                                    table_.Slots(y.t[2], y.offset[2]), by_row);
      const __m128 bgr = FixedRows<kChunks>(window_[i], row_.stride, slots, rows,
                                            [&](int r) TEXCUT_AVX2_INLINE_LAMBDA { return RowOf(by_row, r); });
      return PackMean(bgr, Normaliser(sums, sum_y));
    } else {
      const __m128 bgr = FixedRows<kChunks>(window_[i], row_.stride, slots, rows, [&](int r) TEXCUT_AVX2_INLINE_LAMBDA {
        const __m128 w = _mm_setr_ps(wy_[0][r][i], wy_[1][r][i], wy_[2][r][i], 0);
        return _mm256_set_m128(w, w);
      });
      return PackMean(bgr, Normaliser(sums, _mm_set1_ps(1.0f)));
    }
  }

  const OutputRow& row_;
  const OnePixelWeights<K>& table_;
  int n_ = 0;
  std::int32_t u_[8];
  const std::uint32_t* window_[8];
  int spread_y_[8];
  AxisPlaces y_[8];
  alignas(32) float tx_[3][8] = {};
  alignas(32) float ty_[3][8] = {};
  alignas(32) float ix_[8] = {};
  alignas(32) float iy_[8] = {};
  alignas(32) float wx_[3][kSlotsX][8];
  alignas(32) float wy_[3][kTableY ? 1 : kSlotsY][8];
  alignas(32) float sum_[3][8];
  alignas(32) std::int32_t words_[4 * kChunks][3][8];
};

// The batches of a row, one for each pair of tap classes but one pixel
// both ways (OnePixelWindow).
template <class K>
class TcaBatches {
  static constexpr int kT0 = K::kTapsOfClass[0], kT1 = K::kTapsOfClass[1], kT2 = K::kTapsOfClass[2];

 public:
  TcaBatches(const OutputRow& row, const OnePixelWeights<K>& table)
      : b01_(row, table), b02_(row, table), b10_(row, table), b11_(row, table), b12_(row, table),
        b20_(row, table), b21_(row, table), b22_(row, table) {}

  // Tap classes (TapClass) along x and along y, not both 0; the rest as
  // TcaBatch::Add.
  template <typename... Args>
  TEXCUT_AVX2_INLINE void Add(int class_x, int class_y, Args... args) {
    switch (class_x * 3 + class_y) {
      case 1: return b01_.Add(args...);
      case 2: return b02_.Add(args...);
      case 3: return b10_.Add(args...);
      case 4: return b11_.Add(args...);
      case 5: return b12_.Add(args...);
      case 6: return b20_.Add(args...);
      case 7: return b21_.Add(args...);
      default: return b22_.Add(args...);
    }
  }

  TEXCUT_AVX2_INLINE void Flush() {
    b01_.Flush(), b02_.Flush(), b10_.Flush(), b11_.Flush(), b12_.Flush();
    b20_.Flush(), b21_.Flush(), b22_.Flush();
  }

 private:
  TcaBatch<K, kT0, kT1> b01_;
  TcaBatch<K, kT0, kT2> b02_;
  TcaBatch<K, kT1, kT0> b10_;
  TcaBatch<K, kT1, kT1> b11_;
  TcaBatch<K, kT1, kT2> b12_;
  TcaBatch<K, kT2, kT0> b20_;
  TcaBatch<K, kT2, kT1> b21_;
  TcaBatch<K, kT2, kT2> b22_;
};

// Four neighbouring pixels' centres through homography h, as Footprints
// forms green's but with one division (a part in 1e15 apart).
TEXCUT_AVX2_INLINE void Centres(const OutputRow& row, const double* h, std::int32_t u, double* qx,
                                double* qy) {
  const __m256d x = _mm256_add_pd(_mm256_set1_pd(u), _mm256_setr_pd(0.5, 1.5, 2.5, 3.5));
  const __m256d s = _mm256_div_pd(_mm256_set1_pd(row.inv_scale), Line(h, 6, x, row.y));
  _mm256_store_pd(qx, _mm256_sub_pd(_mm256_mul_pd(Line(h, 0, x, row.y), s), _mm256_set1_pd(row.left)));
  _mm256_store_pd(qy, _mm256_sub_pd(_mm256_mul_pd(Line(h, 3, x, row.y), s), _mm256_set1_pd(row.top)));
}

template <class K>
TEXCUT_AVX2_INLINE std::int32_t TcaOutputRowOf(const TcaOutputRow& tca, std::int32_t* rest) {
  const OutputRow& row = tca.row;
  static const OnePixelWeights<K> one_pixel;
  TcaBatches<K> batches(row, one_pixel);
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
      // Windows read eight pixels a row at a time.
      const int reads = (taps_x + kMaxSpread + 7) / 8 * 8;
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
      AxisPlaces x, y;
      for (int c = 0; c < 3; ++c) {
        x.t[c] = qx[c][i] - 0.5 - fx[c];
        y.t[c] = qy[c][i] - 0.5 - fy[c];
        x.offset[c] = static_cast<int>(fx[c] - fx0);
        y.offset[c] = static_cast<int>(fy[c] - fy0);
      }
      const std::uint32_t* window = row.pixels + r0 * row.stride + c0;
      if (class_x == 0 && class_y == 0) {
        row.out[u] = OnePixelWindow(row, window, one_pixel, x, y, taps_y + spread_y);
        continue;
      }
      float tx[3], ty[3];
      for (int c = 0; c < 3; ++c) {
        tx[c] = static_cast<float>(qx[c][i] - 0.5 - fx0);
        ty[c] = static_cast<float>(qy[c][i] - 0.5 - fy0);
      }
      batches.Add(class_x, class_y, u, window, tx, ty, y, static_cast<float>(1 / sx),
                  static_cast<float>(1 / sy), spread_y);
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
