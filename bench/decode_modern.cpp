// Loads one picture the way the perspective mode does (every decoder, into
// the store's 32-bit pixels) and prints its size: the texcut side of
// bench/modern_decode_bench.sh, timed as a whole process like the
// reference decoders it is compared with.
#include <cstdio>

#include "imaging/decoder_registry.h"
#include "imaging/image_store.h"
#include "imaging/modern_decoders.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_decode_modern PICTURE\n");
    return 2;
  }
  texcut::DecoderRegistry registry;
  texcut::RegisterAllDecoders(registry);
  texcut::ImageStore store(registry);
  const texcut::SourceHandle picture = store.LoadPicture(1, argv[1]);
  if (picture == nullptr) {
    std::fprintf(stderr, "bench_decode_modern: can't load '%s'\n", argv[1]);
    return 1;
  }
  std::printf("%dx%d\n", picture->width(), picture->height());
  return 0;
}
