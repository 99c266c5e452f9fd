// The speed of the material maps and of the DDS writer, for bench/maps/run.sh
// to set beside nvcompress on the same picture.
//
// Usage: bench_maps_speed THREADS MAPS_SIZE DDS_SIZE DDS_PNG_OUT
// Writes the DDS input as an 8-bit PNG to DDS_PNG_OUT and prints the best of
// three runs of each, in seconds.
#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "base/worker_pool.h"
#include "finish/material_maps.h"
#include "saving/dds_writer.h"
#include "saving/png_writer.h"

namespace {

using namespace texcut;

// A photo-like texture: smooth structure with fine grain, the same for a size.
LinearTexture MakeTexture(std::int32_t size) {
  LinearTexture t(size, size);
  std::uint32_t state = 12345;
  for (std::int32_t y = 0; y < size; ++y)
    for (std::int32_t x = 0; x < size; ++x) {
      state = state * 1664525u + 1013904223u;
      const float grain = static_cast<float>(state >> 24) / 255.0f;
      const float base = 0.5f + 0.25f * std::sin(x * 0.031f) * std::cos(y * 0.017f);
      for (int c = 0; c < 3; ++c) t.at(c, x, y) = std::clamp(base * (0.8f + 0.1f * c) + 0.15f * grain, 0.0f, 1.0f);
    }
  return t;
}

double Best(const std::function<void()>& run) {
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s THREADS MAPS_SIZE DDS_SIZE DDS_PNG_OUT\n", argv[0]);
    return 2;
  }
  WorkerPool pool(std::atoi(argv[1]));
  const LinearTexture maps_input = MakeTexture(std::atoi(argv[2]));
  MaterialMapOptions options;
  options.maps = {true, true, true};
  const double maps = Best([&] { (void)ComputeMaterialMaps(maps_input, options); });

  const LinearTexture dds_input = MakeTexture(std::atoi(argv[3]));
  const auto image = ToRectifiedImage(dds_input);
  std::string error;
  if (!image || !WriteSurfacePng(image->View(), argv[4], &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  // The DDS writer's input as the finishing steps would hand it over: the
  // 8-bit picture in linear light.
  const LinearTexture linear = ToLinearTexture(*image);
  FloatPlanes planes{linear.width(), linear.height(), 3, {linear.plane(0), linear.plane(1), linear.plane(2)}};
  std::vector<std::uint8_t> bytes;
  const double dds = Best([&] { EncodeDds(planes, DdsOptions{}, bytes, &error); });
  std::printf("threads %d  maps %dx%d (height, normal, occlusion): %.3f s  dds %dx%d BC1 with mips: %.3f s\n",
              pool.size(), maps_input.width(), maps_input.height(), maps, dds_input.width(),
              dds_input.height(), dds);
  return 0;
}
