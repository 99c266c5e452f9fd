// The JPEG region decoder: the header read, then a part of the picture at a
// scale, both chosen from the input's length so that every way through the
// decoder (cropped or whole, 1/1 to 1/8) gets inputs.

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_input.h"
#include "imaging/jpeg_region.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  texcut::fuzz::InputFile input(data, size);
  if (!input) return 0;
  const auto info = texcut::ReadJpegInfo(input.path());
  if (!info) return 0;
  const int scale = 1 << (size % 4);
  texcut::Rect need{0, 0, info->width, info->height};
  if (size / 4 % 2 == 1) {
    need = {info->width / 4, info->height / 3, info->width / 2 + 1, info->height / 2 + 1};
  }
  texcut::JpegRegionDecoder decoder;
  if (!decoder.Open(input.path(), scale, need, nullptr)) return 0;
  texcut::RowProgress progress;
  decoder.Decode(&progress, nullptr);
  return 0;
}
