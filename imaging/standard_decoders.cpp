#include "imaging/standard_decoders.h"

#include "imaging/jpeg_decoder.h"
#include "imaging/png_decoder.h"
#include "imaging/tga_decoder.h"
#include "imaging/tiff_decoder.h"

namespace texcut {

void RegisterStandardDecoders(DecoderRegistry& registry) {
  // The order is the probing order. It matters: the TGA probe takes any file
  // whose third byte is 2 or 10, so the others only see what it refused.
  RegisterTgaDecoder(registry);
  RegisterTiffDecoder(registry);
  RegisterPngDecoder(registry);
  RegisterJpegDecoder(registry);
}

}  // namespace texcut
