#include "imaging/modern_decoders.h"

#include "imaging/avif_decoder.h"
#include "imaging/heif_decoder.h"
#include "imaging/jxl_decoder.h"
#include "imaging/standard_decoders.h"
#include "imaging/webp_decoder.h"

namespace texcut {

void RegisterModernDecoders(DecoderRegistry& registry) {
  // AVIF through libavif, ahead of libheif, which keeps HEIC and the rest.
  RegisterAvifDecoder(registry);
  RegisterHeifDecoder(registry, HeifFiles::kAllButAvif);
  RegisterWebpDecoder(registry);
  RegisterJpegXlDecoder(registry);
}

void RegisterAllDecoders(DecoderRegistry& registry) {
  RegisterModernDecoders(registry);
  RegisterStandardDecoders(registry);
}

}  // namespace texcut
