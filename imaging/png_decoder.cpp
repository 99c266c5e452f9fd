#include "imaging/png_decoder.h"

namespace texcut {

// Not written yet: refuses every file.
bool PngDecoder::probe(std::FILE*, const char*) { return false; }
bool PngDecoder::decode(std::uint8_t*, std::int32_t) { return false; }
void PngDecoder::release() {}

void RegisterPngDecoder(DecoderRegistry& registry) {
  if (registry.IsRegistered("PNG")) return;
  registry.RegisterDecoder(std::make_unique<PngDecoder>());
}

}  // namespace texcut
