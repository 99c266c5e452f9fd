// The oriented kernel of the cut with colour fringes with AVX2
// (OrientedChannelsFn, row_taps.h), as tca_oriented_avx512.cpp's with
// eight taps at a time: rows planned once for the three channels, each
// group of pixels read once and weighed three times. The weights are
// row_taps_avx2.h's oriented kernel's.
#if defined(__x86_64__)

#include "rectify/row_taps_avx2.h"
#include "rectify/tca_oriented.h"

namespace texcut {

namespace {

using namespace row_avx2;

template <class K>
TEXCUT_AVX2 std::uint32_t OrientedChannelsOf(const std::uint32_t* pixels,
                                             std::int32_t width, std::int32_t height,
                                             std::ptrdiff_t stride, const Footprint& fp,
                                             const double* qx, const double* qy) {
  const ChannelOffsets o = OffsetsOfChannels(fp, qx, qy, K::kLobes);
  const __m256 lanes = _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256 de0 = _mm256_set1_ps(static_cast<float>(fp.a.a));
  const __m256 de1 = _mm256_set1_ps(static_cast<float>(fp.a.c));
  __m256 sw[3], sc[3];
  for (int c = 0; c < 3; ++c) sw[c] = sc[c] = _mm256_setzero_ps();
  for (ChannelRows<K> rows(o); rows.Next();) {
    const PlannedRows& plan = rows.plan();
    for (int i = 0; i < plan.count; ++i) {
      const std::int64_t j = plan.row[i], count = plan.taps[i];
      __m256 e0[3], e1[3];
      for (int c = 0; c < 3; ++c) {
        e0[c] = _mm256_set1_ps(rows.e0(i, c));
        e1[c] = _mm256_set1_ps(rows.e1(i, c));
      }
      const bool row_inside = j >= 0 && j < height;
      const RowGroups groups(pixels + j * stride, plan.first[i], count, width);
      for (std::int64_t k = 0; k < count; k += 8) {
        const __m256 kf = _mm256_add_ps(lanes, _mm256_set1_ps(static_cast<float>(k)));
        const __m256i live = LanesBelow(static_cast<int>(std::min<std::int64_t>(count - k, 8)));
        // Each channel's value in its own register.
        __m256 channel[3] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
        if (row_inside) {
          const __m256i colours = groups.At(k, live);
          for (int c = 0; c < 3; ++c) {
            channel[c] = _mm256_cvtepi32_ps(
                _mm256_and_si256(_mm256_srli_epi32(colours, 8 * c), _mm256_set1_epi32(0xFF)));
          }
        }
        for (int c = 0; c < 3; ++c) {
          const __m256 w = _mm256_and_ps(_mm256_mul_ps(K::Oriented(_mm256_fmadd_ps(kf, de0, e0[c])),
                                                       K::Oriented(_mm256_fmadd_ps(kf, de1, e1[c]))),
                                         _mm256_castsi256_ps(live));
          sw[c] = _mm256_add_ps(sw[c], w);
          sc[c] = _mm256_fmadd_ps(w, channel[c], sc[c]);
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
extern const OrientedChannelsFn kTcaOrientedAvx2[2] = {OrientedChannelsOf<Lanczos3Avx2>,
                                                     OrientedChannelsOf<MitchellAvx2>};

}  // namespace texcut

#endif
