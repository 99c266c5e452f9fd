/*
 * Hands 16-bit samples in memory to WritePngFile as rows of big-endian bytes.
 */
#include "saving/png16_writer.h"

#include "saving/png_stream.h"

namespace texcut {

bool WritePng16(const Samples16View& image, const char* path, std::string* error) {
  const PngLayout layout{image.width, image.height, image.channels, 16};
  const std::ptrdiff_t stride =
      image.stride != 0 ? image.stride : std::ptrdiff_t{image.width} * image.channels;
  const std::ptrdiff_t row_samples = std::ptrdiff_t{image.width} * image.channels;
  const auto rows = [&](std::int32_t first, std::int32_t count, std::uint8_t* out) {
    for (std::int32_t y = first; y < first + count; ++y) {
      const std::uint16_t* row = image.samples + y * stride;
      for (std::ptrdiff_t i = 0; i < row_samples; ++i, out += 2) {
        // Shifting gives the high byte first on any host: 0x1234 goes out as 0x12, 0x34.
        out[0] = static_cast<std::uint8_t>(row[i] >> 8);
        out[1] = static_cast<std::uint8_t>(row[i]);
      }
    }
    return true;
  };
  // Tested before WritePngFile can call `rows`; a negative stride is refused here too.
  if (image.samples == nullptr || stride < row_samples) {
    if (error != nullptr) *error = "the samples can't be read";
    return false;
  }
  // `true` lets several workers call `rows` at once, which works because it only reads the
  // samples.
  return WritePngFile(layout, rows, true, path, error);
}

}  // namespace texcut
