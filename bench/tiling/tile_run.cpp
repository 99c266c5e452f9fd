// Runs texcut's tiling on a PPM: tile_run IN.ppm OUT.ppm [--threads N]
// [--repeat R] [--size WxH]. Prints the best wall time of R runs (after one
// warm-up), the note and the periods found, one line.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <variant>

#include "base/worker_pool.h"
#include "bench/tiling/ppm.h"
#include "finish/tiling.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: tile_run IN.ppm OUT.ppm [--threads N] [--repeat R] [--size WxH]\n");
    return 2;
  }
  // Stays 0 unless --threads is given; the last line prints the size the pool reports, not this
  // number.
  int threads = 0;
  int repeat = 1;
  texcut::TileOptions options;
  // Options come as name and value pairs after the two paths. A last name with no value is not
  // looked at, and a pair with an unknown name is skipped without a word.
  for (int i = 3; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--threads") == 0) threads = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--repeat") == 0) repeat = std::atoi(argv[i + 1]);
    else if (std::strcmp(argv[i], "--size") == 0) std::sscanf(argv[i + 1], "%dx%d", &options.width, &options.height);
  }
  texcut::WorkerPool pool(threads);
  const auto image = texcut::bench::ReadPpm(argv[1]);
  if (!image) {
    std::fprintf(stderr, "cannot read %s\n", argv[1]);
    return 1;
  }
  const texcut::LinearTexture texture = texcut::bench::ToLinear(*image);
  double best = 1e30;
  // Starts out as an error text, so that a repeat count below 1, which skips the loop, ends with
  // "not run" and status 1.
  std::variant<texcut::TileResult, std::string> result = std::string("not run");
  // With R = 5 this makes 6 runs and the first, r = 0, is not counted. With R = 1 there is a
  // single run without warm-up, and it counts.
  for (int r = 0; r < repeat + (repeat > 1 ? 1 : 0); ++r) {
    const auto start = std::chrono::steady_clock::now();
    result = texcut::MakeTileable(texture, options);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (r > 0 || repeat == 1) best = std::min(best, ms);
  }
  if (const auto* error = std::get_if<std::string>(&result)) {
    std::fprintf(stderr, "%s\n", error->c_str());
    return 1;
  }
  const auto& tile = std::get<texcut::TileResult>(result);
  if (!texcut::bench::WritePpm(argv[2], texcut::bench::ToRgb8(tile.texture))) return 1;
  std::printf("ms=%.1f threads=%d period=%.2fx%.2f note=\"%s\"\n", best, pool.size(), tile.period_x, tile.period_y,
              tile.note.c_str());
  return 0;
}
