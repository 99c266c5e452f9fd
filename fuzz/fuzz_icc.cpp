// Colour profiles: the bytes as an embedded ICC profile, and when Little CMS
// makes a conversion of it, that conversion over a small picture of every
// grey and primary ramp.

#include <cstddef>
#include <cstdint>
#include <string>

#include "imaging/source_image.h"
#include "imaging/srgb_conversion.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  texcut::ColorDescription color;
  color.icc.assign(data, data + size);
  std::string why;
  const auto conversion = texcut::SrgbConversion::For(color, &why);
  if (!conversion) return 0;
  auto image = texcut::SourceImage::Create(texcut::SourceKind::kBitmap, 256, 4);
  if (!image) return 0;
  for (std::uint32_t x = 0; x < 256; ++x) {
    image->row(0)[x] = x * 0x010101;
    image->row(1)[x] = x << 16;
    image->row(2)[x] = x << 8;
    image->row(3)[x] = x;
  }
  conversion->Apply(*image);
  return 0;
}
