#pragma once

// The 128-bit steps the vector kernels (row_taps_avx2.cpp,
// row_taps_avx512.cpp) end each output pixel with. SSE2 only, which every
// x86-64 processor has, so that either kernel inlines them.
#if defined(__x86_64__)

#include <immintrin.h>

#include <cstdint>

namespace texcut {

// The sum of the four lanes.
__attribute__((always_inline)) inline float SumOfLanes(__m128 s) {
  const __m128 t = _mm_add_ps(s, _mm_movehl_ps(s, s));
  return _mm_cvtss_f32(_mm_add_ss(t, _mm_shuffle_ps(t, t, 1)));
}

// Blue, green, red sums times `scale`, rounded and clamped to bytes, as
// 0x00RRGGBB; the fourth lane is ignored.
__attribute__((always_inline)) inline std::uint32_t PackMean(__m128 bgr, __m128 scale) {
  const __m128 v = _mm_min_ps(
      _mm_max_ps(_mm_add_ps(_mm_mul_ps(bgr, scale), _mm_set1_ps(0.5f)), _mm_setzero_ps()),
      _mm_set1_ps(255.0f));
  const __m128i i = _mm_cvttps_epi32(v);
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(i, i), i))) &
         0xFFFFFFu;
}

// Each byte's least and largest over the four words, as one word: the
// range of four pixels (0x00RRGGBB) channel by channel.
__attribute__((always_inline)) inline std::uint32_t LeastBytes(__m128i v) {
  v = _mm_min_epu8(v, _mm_shuffle_epi32(v, 0x4E));
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_min_epu8(v, _mm_shuffle_epi32(v, 0xB1))));
}
__attribute__((always_inline)) inline std::uint32_t LargestBytes(__m128i v) {
  v = _mm_max_epu8(v, _mm_shuffle_epi32(v, 0x4E));
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_max_epu8(v, _mm_shuffle_epi32(v, 0xB1))));
}

// A pixel's blue, green and red as the first three float lanes.
__attribute__((always_inline)) inline __m128 ChannelsOf(std::uint32_t c) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i bytes = _mm_cvtsi32_si128(static_cast<int>(c));
  return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero));
}

// PackMean with each channel's mean held between those of `least` and
// `largest` (0x00RRGGBB) first, as NearRange::Hold holds it; a range whose
// least lies above its largest holds nothing.
__attribute__((always_inline)) inline std::uint32_t PackHeldMean(__m128 bgr, __m128 scale,
                                                                  std::uint32_t least,
                                                                  std::uint32_t largest) {
  __m128 v = _mm_mul_ps(bgr, scale);
  if ((least & 0xFF) <= (largest & 0xFF)) {
    v = _mm_min_ps(_mm_max_ps(v, ChannelsOf(least)), ChannelsOf(largest));
  }
  v = _mm_min_ps(_mm_max_ps(_mm_add_ps(v, _mm_set1_ps(0.5f)), _mm_setzero_ps()), _mm_set1_ps(255.0f));
  const __m128i i = _mm_cvttps_epi32(v);
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(i, i), i))) &
         0xFFFFFFu;
}

}  // namespace texcut

#endif
