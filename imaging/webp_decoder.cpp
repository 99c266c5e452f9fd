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
struct DemuxDeleter {
  void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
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
  const std::size_t size = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height_);
  // The whole file at once, with the lossy decoder's filtering on a second
  // thread (as dwebp -mt does; the pixels are the same).
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return false;
  config.options.use_threads = 1;
  config.output.colorspace = MODE_BGR;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = buffer;
  config.output.u.RGBA.stride = stride;
  config.output.u.RGBA.size = size;
  const VP8StatusCode status = WebPDecode(bytes_.data.get(), bytes_.size, &config);
  WebPFreeDecBuffer(&config.output);
  if (status == VP8_STATUS_OK) return true;
  if (status != VP8_STATUS_NOT_ENOUGH_DATA) return false;
  // A file cut short: the incremental decoder keeps the rows it holds, where
  // the one above gives none.
  std::unique_ptr<WebPIDecoder, IncrementalDeleter> decoder(
      WebPINewRGB(MODE_BGR, buffer, size, stride));
  if (!decoder) return false;
  WebPIUpdate(decoder.get(), bytes_.data.get(), bytes_.size);
  return false;
}

bool WebpDecoder::DecodeFirstFrame(std::uint8_t* buffer, std::int32_t stride) const {
  // The first frame is drawn on an empty canvas, so the canvas shows the
  // frame where it lies and nothing (black) elsewhere: it is decoded straight
  // into its place. libwebp's animation decoder would hold two more canvases
  // of four bytes a pixel, 2 GiB at the pixel bound.
  const WebPData data{bytes_.data.get(), bytes_.size};
  std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&data));
  if (!demux) return false;
  if (WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH) != static_cast<std::uint32_t>(width_) ||
      WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT) != static_cast<std::uint32_t>(height_)) {
    return false;
  }
  WebPIterator frame;
  if (!WebPDemuxGetFrame(demux.get(), 1, &frame)) return false;
  bool complete = false;
  if (frame.x_offset >= 0 && frame.y_offset >= 0 && frame.width > 0 && frame.height > 0 &&
      static_cast<std::int64_t>(frame.x_offset) + frame.width <= width_ &&
      static_cast<std::int64_t>(frame.y_offset) + frame.height <= height_) {
    std::uint8_t* at = buffer + static_cast<std::size_t>(frame.y_offset) * stride +
                       static_cast<std::size_t>(frame.x_offset) * 3;
    const std::size_t size = static_cast<std::size_t>(stride) * (frame.height - 1) +
                             static_cast<std::size_t>(frame.width) * 3;
    std::unique_ptr<WebPIDecoder, IncrementalDeleter> decoder(WebPINewRGB(MODE_BGR, at, size, stride));
    complete = decoder &&
               WebPIUpdate(decoder.get(), frame.fragment.bytes, frame.fragment.size) == VP8_STATUS_OK;
  }
  WebPDemuxReleaseIterator(&frame);
  return complete;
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
