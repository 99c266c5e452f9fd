#include "imaging/jpeg_decoder.h"

namespace texcut {

// Not written yet: refuses every file.
bool JpegDecoder::probe(std::FILE*, const char*) { return false; }
bool JpegDecoder::decode(std::uint8_t*, std::int32_t) { return false; }
void JpegDecoder::release() {}

void RegisterJpegDecoder(DecoderRegistry& registry) {
  if (registry.IsRegistered("JPEG")) return;
  registry.RegisterDecoder(std::make_unique<JpegDecoder>());
}

}  // namespace texcut
