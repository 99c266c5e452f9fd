#include "imaging/tiff_decoder.h"

namespace texcut {

// Not written yet: refuses every file.
bool TiffDecoder::probe(std::FILE*, const char*) { return false; }
bool TiffDecoder::decode(std::uint8_t*, std::int32_t) { return false; }
void TiffDecoder::release() {}

void RegisterTiffDecoder(DecoderRegistry& registry) {
  if (registry.IsRegistered("TIFF")) return;
  registry.RegisterDecoder(std::make_unique<TiffDecoder>());
}

}  // namespace texcut
