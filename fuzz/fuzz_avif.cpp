// The AVIF decoder alone (libavif and dav1d): probe, then decode as the store would.

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_input.h"
#include "imaging/avif_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  texcut::fuzz::InputFile input(data, size);
  texcut::fuzz::DecodeOnce<texcut::AvifDecoder>(input);
  return 0;
}
