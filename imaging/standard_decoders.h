#pragma once

#include "imaging/decoder_registry.h"

namespace texcut {

// Registers the four built-in decoders in the order they are asked:
// TGA, TIFF, PNG, JPEG.
void RegisterStandardDecoders(DecoderRegistry& registry);

}  // namespace texcut
