// The oriented kernel of the cut with colour fringes with AVX-512
// (OrientedChannelsFn, row_taps.h): one footprint laid about three
// centres, its rows planned once for all three (each coordinate's reach
// widened by how far the channels' kernels lie apart), each group of
// sixteen pixels read once and weighed three times. Taps outside a
// channel's own kernel weigh nothing for it. The weights are
// row_taps_avx512.h's.
#if defined(__x86_64__)

#include "rectify/row_taps_avx512.h"
#include "rectify/tca_oriented.h"

namespace texcut {

namespace {

using namespace row_avx512;

// Channel c (0 blue, 1 green, 2 red) of sixteen pixels as floats.
TEXCUT_AVX512_INLINE __m512 ChannelOf(__m512i pixels, int c) {
  const __m512i blue = _mm512_set4_epi32(static_cast<int>(0x8080800Cu), static_cast<int>(0x80808008u),
                                         static_cast<int>(0x80808004u), static_cast<int>(0x80808000u));
  return _mm512_cvtepi32_ps(_mm512_shuffle_epi8(pixels, _mm512_add_epi32(blue, _mm512_set1_epi32(c))));
}

template <class K>
TEXCUT_AVX512 std::uint32_t OrientedChannelsOf(const std::uint32_t* pixels,
                                               std::int32_t width, std::int32_t height,
                                               std::ptrdiff_t stride, const Footprint& fp,
                                               const double* qx, const double* qy) {
  const ChannelOffsets o = OffsetsOfChannels(fp, qx, qy, K::kLobes);
  const __m512i lane_index = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const __m512 de0 = _mm512_set1_ps(static_cast<float>(fp.a.a));
  const __m512 de1 = _mm512_set1_ps(static_cast<float>(fp.a.c));
  __m512 sw[3], sc[3];
  for (int c = 0; c < 3; ++c) sw[c] = sc[c] = _mm512_setzero_ps();
  for (ChannelRows<K> rows(o); rows.Next();) {
    const PlannedRows& plan = rows.plan();
    for (int i = 0; i < plan.count; ++i) {
      const std::int64_t j = plan.row[i], first = plan.first[i], count = plan.taps[i];
      __m512 e0[3], e1[3];
      for (int c = 0; c < 3; ++c) {
        e0[c] = _mm512_set1_ps(rows.e0(i, c));
        e1[c] = _mm512_set1_ps(rows.e1(i, c));
      }
      const bool row_inside = j >= 0 && j < height;
      const std::uint32_t* row = pixels + j * stride + first;
      const bool whole = first >= 0 && first + (count + 15) / 16 * 16 <= width;
      // Columns inside the source, as offsets from the span's first: below
      // < offset < above. Those outside are not read.
      const __m512i below = _mm512_set1_epi32(static_cast<int>(std::max<std::int64_t>(-1 - first, -1)));
      const __m512i above = _mm512_set1_epi32(static_cast<int>(std::min<std::int64_t>(width - first, count)));
      for (std::int64_t k = 0; k < count; k += 16) {
        __m512i colours = _mm512_setzero_si512();
        if (row_inside) {
          if (whole) {
            colours = _mm512_loadu_si512(row + k);
          } else {
            const __m512i column = _mm512_add_epi32(lane_index, _mm512_set1_epi32(static_cast<int>(k)));
            const __mmask16 inside =
                _mm512_cmpgt_epi32_mask(column, below) & _mm512_cmpgt_epi32_mask(above, column);
            colours = _mm512_maskz_loadu_epi32(inside, row + k);
          }
        }
        for (int c = 0; c < 3; ++c) {
          const __m512 w = TapWeights<K>(k, count, e0[c], de0, e1[c], de1);
          sw[c] = _mm512_add_ps(sw[c], w);
          if (row_inside) sc[c] = _mm512_fmadd_ps(w, ChannelOf(colours, c), sc[c]);
        }
      }
    }
  }
  ChannelMeans means;
  for (int c = 0; c < 3; ++c) means.Set(c, Sum(sc[c]), Sum(sw[c]));
  return PackMean(_mm_loadu_ps(means.sums), _mm_loadu_ps(means.scales));
}

}  // namespace

// Lanczos-3's and the Mitchell filter's.
extern const OrientedChannelsFn kTcaOrientedAvx512[2] = {OrientedChannelsOf<Lanczos3Avx512>,
                                                     OrientedChannelsOf<MitchellAvx512>};

}  // namespace texcut

#endif
