// libavif's functions this program calls, each opening the library on first
// use (see base/lazy_library.h). The definitions are checked against the
// library's own header.
#include <avif/avif.h>

#include "base/lazy_library.h"

namespace {
texcut::LazyLibrary& Avif() {
  static texcut::LazyLibrary library(TEXCUT_SONAME_AVIF);
  return library;
}
}  // namespace

extern "C" {

avifDecoder * avifDecoderCreate(void) {
  return TEXCUT_LAZY(Avif, avifDecoderCreate)();
}
void avifDecoderDestroy(avifDecoder * decoder) {
  TEXCUT_LAZY(Avif, avifDecoderDestroy)(decoder);
}
avifResult avifDecoderNextImage(avifDecoder * decoder) {
  return TEXCUT_LAZY(Avif, avifDecoderNextImage)(decoder);
}
avifResult avifDecoderParse(avifDecoder * decoder) {
  return TEXCUT_LAZY(Avif, avifDecoderParse)(decoder);
}
avifResult avifDecoderSetIOMemory(avifDecoder * decoder, const uint8_t * data, size_t size) {
  return TEXCUT_LAZY(Avif, avifDecoderSetIOMemory)(decoder, data, size);
}
const char * avifResultToString(avifResult result) {
  return TEXCUT_LAZY(Avif, avifResultToString)(result);
}

}  // extern "C"
