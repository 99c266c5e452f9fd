// The HEIF decoder alone (HEIC, and AVIF as libheif decodes it; the program
// gives AVIF to fuzz_avif's decoder): probe, then decode as the store would.

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_input.h"
#include "imaging/heif_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  texcut::fuzz::InputFile input(data, size);
  texcut::fuzz::DecodeOnce<texcut::HeifDecoder>(input);
  return 0;
}
