// The orientation and colour metadata readers: the bytes as an EXIF block,
// then as a picture file whose headers, EXIF and profile blocks are read
// (JPEG, PNG, WebP, HEIF or TIFF, by content).

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_input.h"
#include "imaging/exif_orientation.h"
#include "imaging/orientation.h"
#include "imaging/photo_metadata.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!texcut::ValidOrientation(texcut::ExifOrientation(data, size))) __builtin_trap();
  texcut::fuzz::InputFile input(data, size);
  if (!input) return 0;
  const texcut::PhotoMetadata meta = texcut::ReadPhotoMetadata(input.path());
  if (!texcut::ValidOrientation(meta.orientation)) __builtin_trap();
  return 0;
}
