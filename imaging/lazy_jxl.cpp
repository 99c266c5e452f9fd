// libjxl's functions this program calls, each opening the library on first
// use (see base/lazy_library.h). The definitions are checked against the
// library's own header.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <jxl/decode.h>

#include "base/lazy_library.h"

namespace {
texcut::LazyLibrary& Jxl() {
  static texcut::LazyLibrary library(TEXCUT_SONAME_JXL);
  return library;
}
}  // namespace

extern "C" {

void JxlDecoderCloseInput(JxlDecoder* dec) {
  TEXCUT_LAZY(Jxl, JxlDecoderCloseInput)(dec);
}
JxlDecoder* JxlDecoderCreate(const JxlMemoryManager* memory_manager) {
  return TEXCUT_LAZY(Jxl, JxlDecoderCreate)(memory_manager);
}
void JxlDecoderDestroy(JxlDecoder* dec) {
  TEXCUT_LAZY(Jxl, JxlDecoderDestroy)(dec);
}
JxlDecoderStatus JxlDecoderFlushImage(JxlDecoder* dec) {
  return TEXCUT_LAZY(Jxl, JxlDecoderFlushImage)(dec);
}
JxlDecoderStatus JxlDecoderGetBasicInfo(const JxlDecoder* dec, JxlBasicInfo* info) {
  return TEXCUT_LAZY(Jxl, JxlDecoderGetBasicInfo)(dec, info);
}
JxlDecoderStatus JxlDecoderGetColorAsICCProfile(const JxlDecoder* dec, const JxlPixelFormat* unused_format, JxlColorProfileTarget target, uint8_t* icc_profile, size_t size) {
  return TEXCUT_LAZY(Jxl, JxlDecoderGetColorAsICCProfile)(dec, unused_format, target, icc_profile, size);
}
JxlDecoderStatus JxlDecoderGetICCProfileSize(const JxlDecoder* dec, const JxlPixelFormat* unused_format, JxlColorProfileTarget target, size_t* size) {
  return TEXCUT_LAZY(Jxl, JxlDecoderGetICCProfileSize)(dec, unused_format, target, size);
}
JxlDecoderStatus JxlDecoderImageOutBufferSize(const JxlDecoder* dec, const JxlPixelFormat* format, size_t* size) {
  return TEXCUT_LAZY(Jxl, JxlDecoderImageOutBufferSize)(dec, format, size);
}
JxlDecoderStatus JxlDecoderProcessInput(JxlDecoder* dec) {
  return TEXCUT_LAZY(Jxl, JxlDecoderProcessInput)(dec);
}
JxlDecoderStatus JxlDecoderSetImageOutBuffer(JxlDecoder* dec, const JxlPixelFormat* format, void* buffer, size_t size) {
  return TEXCUT_LAZY(Jxl, JxlDecoderSetImageOutBuffer)(dec, format, buffer, size);
}
JxlDecoderStatus JxlDecoderSetInput(JxlDecoder* dec, const uint8_t* data, size_t size) {
  return TEXCUT_LAZY(Jxl, JxlDecoderSetInput)(dec, data, size);
}
JxlDecoderStatus JxlDecoderSetParallelRunner(JxlDecoder* dec, JxlParallelRunner parallel_runner, void* parallel_runner_opaque) {
  return TEXCUT_LAZY(Jxl, JxlDecoderSetParallelRunner)(dec, parallel_runner, parallel_runner_opaque);
}
JxlDecoderStatus JxlDecoderSubscribeEvents(JxlDecoder* dec, int events_wanted) {
  return TEXCUT_LAZY(Jxl, JxlDecoderSubscribeEvents)(dec, events_wanted);
}
JxlSignature JxlSignatureCheck(const uint8_t* buf, size_t len) {
  // Asked of every file a picture load looks at. libjxl takes a codestream
  // by its first two bytes, FF 0A, and a container by its first twelve (any
  // fewer starting 00 are not enough to tell), and calls anything else
  // invalid; such a file (a TGA starts with 00 as a container does) does
  // not load it.
  static constexpr uint8_t kContainer[] = {0, 0, 0, 0x0C, 'J', 'X', 'L', ' ', 0x0D, 0x0A, 0x87, 0x0A};
  if (len >= 1 && buf[0] == 0xFF) {
    if (len >= 2 && buf[1] != 0x0A) return JXL_SIG_INVALID;
  } else if (len >= 1 && buf[0] != 0) {
    return JXL_SIG_INVALID;
  } else if (len >= sizeof kContainer && std::memcmp(buf, kContainer, sizeof kContainer) != 0) {
    return JXL_SIG_INVALID;
  }
  return TEXCUT_LAZY(Jxl, JxlSignatureCheck)(buf, len);
}

}  // extern "C"
