#include "imaging/webp_decoder.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>

namespace texcut {

namespace {

struct IncrementalDeleter {
  void operator()(WebPIDecoder* decoder) const { WebPIDelete(decoder); }
};
struct AnimDeleter {
  void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

}  // namespace

bool WebpDecoder::probe(std::FILE* file, const char*) {
  release();
  std::uint8_t head[12];
  if (std::fread(head, 1, sizeof head, file) != sizeof head) return false;
  if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WEBP", 4) != 0) return false;

  WholeFile bytes = ReadWholeFile(file);
  if (!bytes) return false;
  WebPBitstreamFeatures features;
  if (WebPGetFeatures(bytes.data.get(), bytes.size, &features) != VP8_STATUS_OK) return false;
  if (features.width <= 0 || features.height <= 0) return false;
  width_ = features.width;
  height_ = features.height;
  animated_ = features.has_animation != 0;
  bytes_ = std::move(bytes);
  return true;
}

bool WebpDecoder::decode(std::uint8_t* buffer, std::int32_t stride) {
  bool complete = false;
  if (bytes_ && buffer != nullptr && stride >= 3 * static_cast<std::int64_t>(width_)) {
    complete = animated_ ? DecodeFirstFrame(buffer, stride) : DecodeStill(buffer, stride);
  }
  release();
  return complete;
}

bool WebpDecoder::DecodeStill(std::uint8_t* buffer, std::int32_t stride) const {
  // The incremental decoder keeps the rows a truncated file holds; the
  // one-call decoder would drop them all.
  const std::size_t size = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height_);
  std::unique_ptr<WebPIDecoder, IncrementalDeleter> decoder(
      WebPINewRGB(MODE_BGR, buffer, size, stride));
  if (!decoder) return false;
  const VP8StatusCode status = WebPIUpdate(decoder.get(), bytes_.data.get(), bytes_.size);
  return status == VP8_STATUS_OK;
}

bool WebpDecoder::DecodeFirstFrame(std::uint8_t* buffer, std::int32_t stride) const {
  WebPAnimDecoderOptions options;
  if (!WebPAnimDecoderOptionsInit(&options)) return false;
  options.color_mode = MODE_BGRA;
  options.use_threads = 0;
  const WebPData data{bytes_.data.get(), bytes_.size};
  std::unique_ptr<WebPAnimDecoder, AnimDeleter> decoder(WebPAnimDecoderNew(&data, &options));
  if (!decoder) return false;
  WebPAnimInfo info;
  if (!WebPAnimDecoderGetInfo(decoder.get(), &info)) return false;
  // The canvas is what the header announced; anything else is not trusted.
  if (info.canvas_width != static_cast<std::uint32_t>(width_) ||
      info.canvas_height != static_cast<std::uint32_t>(height_)) {
    return false;
  }
  std::uint8_t* canvas = nullptr;
  int timestamp = 0;
  if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp) || canvas == nullptr) {
    return false;
  }
  for (std::int32_t y = 0; y < height_; ++y) {
    const std::uint8_t* s = canvas + static_cast<std::size_t>(y) * width_ * 4;
    std::uint8_t* d = buffer + static_cast<std::size_t>(y) * stride;
    for (std::int32_t x = 0; x < width_; ++x, s += 4, d += 3) {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
    }
  }
  return true;
}

void WebpDecoder::release() {
  bytes_ = WholeFile{};
  animated_ = false;
}

void RegisterWebpDecoder(DecoderRegistry& registry) {
  if (registry.IsRegistered("WebP")) return;
  registry.RegisterDecoder(std::make_unique<WebpDecoder>());
}

}  // namespace texcut
