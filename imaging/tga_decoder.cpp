#include "imaging/tga_decoder.h"

namespace texcut {

// Not written yet: refuses every file.
bool TgaDecoder::probe(std::FILE*, const char*) { return false; }
bool TgaDecoder::decode(std::uint8_t*, std::int32_t) { return false; }
void TgaDecoder::release() {}

void RegisterTgaDecoder(DecoderRegistry& registry) {
  if (registry.IsRegistered("TGA")) return;
  registry.RegisterDecoder(std::make_unique<TgaDecoder>());
}

}  // namespace texcut
