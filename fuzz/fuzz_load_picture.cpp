// A whole picture load: the bitmap and icon loaders, then every built-in
// decoder in its probing order, into a store slot that is freed again.

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_input.h"
#include "imaging/decoder_registry.h"
#include "imaging/image_store.h"
#include "imaging/standard_decoders.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const texcut::fuzz::InputFile input(data, size);
  if (!input) return 0;
  texcut::DecoderRegistry registry;
  texcut::RegisterStandardDecoders(registry);
  texcut::ImageStore store(registry);
  store.LoadPicture(0, input.path());
  store.FreePicture(0);
  return 0;
}
