// The PNG decoder alone: probe, then decode as the store would.

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_input.h"
#include "imaging/png_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  texcut::fuzz::InputFile input(data, size);
  texcut::fuzz::DecodeOnce<texcut::PngDecoder>(input);
  return 0;
}
