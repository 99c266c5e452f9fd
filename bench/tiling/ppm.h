/*
 * ReadPpm fills an interleaved Rgb8 that ToLinear splits into the three planes of a LinearTexture;
 * ToRgb8 and WritePpm take the same path back.
 */
#pragma once

// Binary PPM (P6, 8-bit sRGB) in and out of linear light, for the tiling
// benchmark: every peer reads and writes it through ImageMagick.
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "finish/texture.h"

namespace texcut::bench {

struct Rgb8 {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::vector<std::uint8_t> bytes;  // RGB, rows top to bottom
};

inline std::optional<Rgb8> ReadPpm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int maxval = 0;
  Rgb8 image;
  in >> magic >> image.width >> image.height >> maxval;
  if (!in || magic != "P6" || maxval != 255 || image.width <= 0 || image.height <= 0) return std::nullopt;
  // Extraction stops right after maxval, so the one whitespace byte that ends the header is
  // dropped here; otherwise every sample would shift by a byte.
  in.get();
  image.bytes.resize(static_cast<std::size_t>(image.width) * image.height * 3);
  in.read(reinterpret_cast<char*>(image.bytes.data()), static_cast<std::streamsize>(image.bytes.size()));
  // A file shorter than its header promises fails the read and gives nullopt; bytes after the last
  // row are ignored.
  if (!in) return std::nullopt;
  return image;
}

inline bool WritePpm(const std::string& path, const Rgb8& image) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << image.width << " " << image.height << "\n255\n";
  out.write(reinterpret_cast<const char*>(image.bytes.data()), static_cast<std::streamsize>(image.bytes.size()));
  // A failed open also ends here as false, since writes to a failed stream do nothing.
  return static_cast<bool>(out);
}

inline LinearTexture ToLinear(const Rgb8& image) {
  LinearTexture texture(image.width, image.height);
  // Pixel 2's green, for example, comes from byte 2 * 3 + 1 = 7.
  for (std::size_t i = 0; i < texture.pixels(); ++i)
    for (int c = 0; c < 3; ++c) texture.plane(c)[i] = SrgbToLinear(image.bytes[i * 3 + c]);
  return texture;
}

inline Rgb8 ToRgb8(const LinearTexture& texture) {
  Rgb8 image{texture.width(), texture.height(), std::vector<std::uint8_t>(texture.pixels() * 3)};
  for (std::size_t i = 0; i < texture.pixels(); ++i)
    for (int c = 0; c < 3; ++c) image.bytes[i * 3 + c] = LinearToSrgb(texture.plane(c)[i]);
  return image;
}

}  // namespace texcut::bench
