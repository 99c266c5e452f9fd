#include "imaging/webp_decoder.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace texcut {

namespace {

struct IncrementalDeleter {
  void operator()(WebPIDecoder* decoder) const { WebPIDelete(decoder); }
};
struct DemuxDeleter {
  void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};

// libwebp's status in words, for a decode that stopped short.
const char* StatusText(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY: return "WebP decoder out of memory";
    case VP8_STATUS_INVALID_PARAM: return "WebP decoder refused its parameters";
    case VP8_STATUS_BITSTREAM_ERROR: return "WebP bitstream error";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "WebP feature not supported";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "the WebP data ends early";
    default: return "WebP decoding stopped";
  }
}

// The rows an incremental decoder has written so far.
int RowsWritten(WebPIDecoder* decoder) {
  int last_y = 0;
  if (WebPIDecGetRGB(decoder, &last_y, nullptr, nullptr, nullptr) == nullptr) return 0;
  return last_y;
}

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

bool WebpDecoder::DecodeStill(std::uint8_t* buffer, std::int32_t stride) {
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
  // A file cut short or damaged: the incremental decoder keeps the rows it
  // gets to, where the one above gives none, and says how many; the rows
  // after them are made black again. None at all is a failure.
  int rows = 0;
  std::unique_ptr<WebPIDecoder, IncrementalDeleter> decoder(
      WebPINewRGB(MODE_BGR, buffer, size, stride));
  if (decoder) {
    WebPIUpdate(decoder.get(), bytes_.data.get(), bytes_.size);
    rows = std::clamp(RowsWritten(decoder.get()), 0, height_);
  }
  for (std::int32_t y = rows; y < height_; ++y) {
    std::uint8_t* row = buffer + static_cast<std::size_t>(y) * stride;
    std::fill(row, row + 3 * static_cast<std::size_t>(width_), std::uint8_t{0});
  }
  ReportShortfall(rows == 0, StatusText(status));
  return false;
}

bool WebpDecoder::DecodeFirstFrame(std::uint8_t* buffer, std::int32_t stride) {
  // The first frame is drawn on an empty canvas, so the canvas shows the
  // frame where it lies and nothing (black) elsewhere: it is decoded straight
  // into its place. libwebp's animation decoder would hold two more canvases
  // of four bytes a pixel, 2 GiB at the pixel bound.
  const WebPData data{bytes_.data.get(), bytes_.size};
  std::unique_ptr<WebPDemuxer, DemuxDeleter> demux(WebPDemux(&data));
  const char* const unreadable = "the WebP animation's frames cannot be read";
  if (!demux) {
    ReportShortfall(true, unreadable);
    return false;
  }
  if (WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH) != static_cast<std::uint32_t>(width_) ||
      WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT) != static_cast<std::uint32_t>(height_)) {
    ReportShortfall(true, unreadable);
    return false;
  }
  WebPIterator frame;
  if (!WebPDemuxGetFrame(demux.get(), 1, &frame)) {
    ReportShortfall(true, unreadable);
    return false;
  }
  bool complete = false;
  if (frame.x_offset >= 0 && frame.y_offset >= 0 && frame.width > 0 && frame.height > 0 &&
      static_cast<std::int64_t>(frame.x_offset) + frame.width <= width_ &&
      static_cast<std::int64_t>(frame.y_offset) + frame.height <= height_) {
    std::uint8_t* at = buffer + static_cast<std::size_t>(frame.y_offset) * stride +
                       static_cast<std::size_t>(frame.x_offset) * 3;
    const std::size_t size = static_cast<std::size_t>(stride) * (frame.height - 1) +
                             static_cast<std::size_t>(frame.width) * 3;
    std::unique_ptr<WebPIDecoder, IncrementalDeleter> decoder(WebPINewRGB(MODE_BGR, at, size, stride));
    const VP8StatusCode status =
        decoder ? WebPIUpdate(decoder.get(), frame.fragment.bytes, frame.fragment.size)
                : VP8_STATUS_OUT_OF_MEMORY;
    complete = status == VP8_STATUS_OK;
    if (!complete) ReportShortfall(!decoder || RowsWritten(decoder.get()) == 0, StatusText(status));
  } else {
    ReportShortfall(true, unreadable);
  }
  WebPDemuxReleaseIterator(&frame);
  return complete;
}

bool WebpDecoder::decode_part(const Rect& part, std::uint32_t* pixels, std::ptrdiff_t stride) {
  bool complete = false;
  const Rect picture{0, 0, width_, height_};
  if (reads_part() && pixels != nullptr && !part.empty() && part.Intersect(picture) == part &&
      stride >= part.width()) {
    complete = DecodeStillPart(part, pixels, stride);
  }
  release();
  return complete;
}

bool WebpDecoder::DecodeStillPart(const Rect& part, std::uint32_t* pixels, std::ptrdiff_t stride) {
  // libwebp takes the crop's sides for the picture's: the lossy decoder's
  // upsampling mirrors chroma there, and its chroma pairs start at the
  // crop's first column and row. A crop two pixels wider each way, its top
  // left on even coordinates, gives the part's pixels as the whole decode
  // has them; only the part is kept.
  constexpr std::int32_t kMargin = 2;
  const Rect crop = Rect{(part.left - kMargin) & ~1, (part.top - kMargin) & ~1,
                         part.right + kMargin, part.bottom + kMargin}
                        .Intersect(Rect{0, 0, width_, height_});
  const std::int64_t crop_stride = DecodeStride(crop.width());
  std::vector<std::uint8_t> decoded(static_cast<std::size_t>(crop_stride) * crop.height());
  WebPDecoderConfig config;
  if (!WebPInitDecoderConfig(&config)) return false;
  config.options.use_threads = 1;
  config.options.use_cropping = 1;
  config.options.crop_left = crop.left;
  config.options.crop_top = crop.top;
  config.options.crop_width = crop.width();
  config.options.crop_height = crop.height();
  config.output.colorspace = MODE_BGR;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = decoded.data();
  config.output.u.RGBA.stride = static_cast<int>(crop_stride);
  config.output.u.RGBA.size = decoded.size();
  const VP8StatusCode status = WebPDecode(bytes_.data.get(), bytes_.size, &config);
  WebPFreeDecBuffer(&config.output);
  if (status == VP8_STATUS_OK) {
    for (std::int32_t y = 0; y < part.height(); ++y) {
      BgrRowToWords(decoded.data() + (part.top - crop.top + y) * crop_stride +
                        3 * std::int64_t{part.left - crop.left},
                    pixels + y * stride, part.width());
    }
    return true;
  }
  // A damaged file: what decode() makes of it, the picture as far as the
  // incremental decoder gets, taken whole (damaged files are rare, and so
  // the part and the account of what came are as they would be).
  decoded = {};
  const std::int64_t whole_stride = DecodeStride(width_);
  std::vector<std::uint8_t> whole(static_cast<std::size_t>(whole_stride) * (height_ + 1));
  const bool complete = DecodeStill(whole.data(), static_cast<std::int32_t>(whole_stride));
  for (std::int32_t y = 0; y < part.height(); ++y) {
    BgrRowToWords(whole.data() + (part.top + y) * whole_stride + 3 * std::int64_t{part.left},
                  pixels + y * stride, part.width());
  }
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
