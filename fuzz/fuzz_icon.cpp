// The icon and cursor loading: image choice, rebuilt single-image file and
// the desktop's icon loader.

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_input.h"
#include "imaging/system_loader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const texcut::fuzz::InputFile input(data, size);
  if (input) texcut::LoadIconFile(input.path());
  return 0;
}
