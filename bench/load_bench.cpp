// Loading a large photo: the whole LoadPicture path (file copy, decode into
// the DecodeBuffer, conversion to the display format) against the floor of
// the same library decoding the same file into one reused RGB buffer that is
// already in memory.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "imaging/image_store.h"
#include "imaging/standard_decoders.h"

namespace {

std::string g_jpeg;  // set from the command line before the runs

void BM_LoadPicture(benchmark::State& state) {
  texcut::DecoderRegistry registry;
  texcut::ImageStore store(registry);
  texcut::RegisterStandardDecoders(registry);
  for (auto _ : state) {
    texcut::SourceHandle h = store.LoadPicture(1, g_jpeg.c_str());
    if (h == nullptr) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(h);
    store.FreePicture(1);
  }
}

void BM_LibjpegFloor(benchmark::State& state) {
  std::ifstream in(g_jpeg, std::ios::binary);
  const std::vector<unsigned char> file{std::istreambuf_iterator<char>(in), {}};
  std::vector<unsigned char> pixels;
  auto decode = [&] {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, file.data(), file.size());
    jpeg_read_header(&cinfo, TRUE);
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&cinfo);
    const std::size_t row = std::size_t{cinfo.output_width} * cinfo.output_components;
    pixels.resize(row * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW r = pixels.data() + row * cinfo.output_scanline;
      jpeg_read_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    benchmark::DoNotOptimize(pixels.data());
  };
  decode();  // the output buffer is in memory before the timing starts
  for (auto _ : state) decode();
}

BENCHMARK(BM_LibjpegFloor)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadPicture)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: bench_load [benchmark options] PHOTO.jpg\n");
    return 2;
  }
  g_jpeg = argv[1];
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
