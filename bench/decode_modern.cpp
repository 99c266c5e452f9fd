// Loads one picture the way the perspective mode does (every decoder, into
// the store's 32-bit pixels) and prints its size, writing it as a 24-bit
// BMP when OUT.bmp is given: the texcut side of bench/modern_decode_bench.sh
// and bench/avif_decode_bench.sh, timed as a whole process like the
// reference decoders it is compared with. --libheif puts libheif, taking
// AVIF too, ahead of the others: how texcut decoded AVIF before libavif.
#include <cstdio>
#include <cstring>
#include <memory>

#include "imaging/decoder_registry.h"
#include "imaging/heif_decoder.h"
#include "imaging/image_store.h"
#include "imaging/modern_decoders.h"
#include "saving/bmp_writer.h"

int main(int argc, char** argv) {
  const bool libheif = argc > 1 && std::strcmp(argv[1], "--libheif") == 0;
  if (libheif) {
    --argc;
    ++argv;
  }
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: bench_decode_modern [--libheif] PICTURE [OUT.bmp]\n");
    return 2;
  }
  texcut::DecoderRegistry registry;
  if (libheif) registry.RegisterDecoder(std::make_unique<texcut::HeifDecoder>(texcut::HeifFiles::kAll));
  texcut::RegisterAllDecoders(registry);
  texcut::ImageStore store(registry);
  const texcut::SourceHandle picture = store.LoadPicture(1, argv[1]);
  if (picture == nullptr) {
    std::fprintf(stderr, "bench_decode_modern: can't load '%s'\n", argv[1]);
    return 1;
  }
  if (argc == 3) {
    const texcut::SurfaceView view{reinterpret_cast<const std::uint8_t*>(picture->pixels()),
                                   picture->width(), picture->height(),
                                   static_cast<std::ptrdiff_t>(picture->width()) * 4,
                                   picture->depth(), {}};
    if (!texcut::WriteSurfaceBmp(view, argv[2])) {
      std::fprintf(stderr, "bench_decode_modern: can't write '%s'\n", argv[2]);
      return 1;
    }
  }
  std::printf("%dx%d\n", picture->width(), picture->height());
  return 0;
}
