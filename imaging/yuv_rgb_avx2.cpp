// The row kernel of yuv_rgb_rows.h built with AVX2: eight pixels a step
// where the baseline build takes four.
#include "imaging/yuv_rgb_rows.h"

namespace texcut::yuv_rows {

namespace {

template <typename Sample, bool kGrey>
__attribute__((target("avx2"))) void RowAvx2(const YuvPlanes& planes, const YuvToRgb& k,
                                             std::int32_t row, std::int32_t x0, std::int32_t count,
                                             std::uint32_t* out) {
  Row<Sample, kGrey>(planes, k, row, x0, count, out);
}

}  // namespace

RowConverter Avx2RowConverter(bool grey, bool deep) {
#if defined(__x86_64__)
  if (!__builtin_cpu_supports("avx2")) return nullptr;
  if (deep) return grey ? RowAvx2<std::uint16_t, true> : RowAvx2<std::uint16_t, false>;
  return grey ? RowAvx2<std::uint8_t, true> : RowAvx2<std::uint8_t, false>;
#else
  (void)grey;
  (void)deep;
  return nullptr;
#endif
}

}  // namespace texcut::yuv_rows
