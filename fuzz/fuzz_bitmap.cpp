// The desktop's bitmap loading, mended layout and all.

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_input.h"
#include "imaging/system_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const texcut::fuzz::InputFile input(data, size);
  if (input) texcut::LoadBitmapFile(input.path());
  return 0;
}
