#include "imaging/avif_decoder.h"

#include <avif/avif.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "base/worker_pool.h"
#include "imaging/avif_brand.h"
#include "imaging/heif_grid.h"

namespace texcut {

struct AvifDecoder::Library {
  avifDecoder* decoder = nullptr;

  Library() = default;
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  ~Library() {
    if (decoder != nullptr) avifDecoderDestroy(decoder);
  }
};

namespace {

// No side beyond that of a square at the store's pixel bound, the limit
// libheif was held to for AVIF before.
constexpr std::uint32_t kAvifSideLimit = 16384;

// The clean aperture (clap) as a rectangle of the coded picture, as libheif
// placed it: its centre at (width - 1) / 2 plus the offset, its left (top)
// edge rounded down and its width (height) rounded, then kept within the
// picture. The whole picture when the box makes no sense (a zero
// denominator, nothing left inside).
Rect CleanAperture(const avifCleanApertureBox& clap, std::int32_t width, std::int32_t height) {
  const Rect whole{0, 0, width, height};
  if (clap.widthD == 0 || clap.heightD == 0 || clap.horizOffD == 0 || clap.vertOffD == 0) return whole;
  // The offsets are signed fractions, their numerators stored unsigned.
  auto fraction = [](std::uint32_t n, std::uint32_t d, bool is_signed) {
    const double numerator = is_signed ? static_cast<double>(static_cast<std::int32_t>(n)) : n;
    return numerator / d;
  };
  const double clap_w = fraction(clap.widthN, clap.widthD, false);
  const double clap_h = fraction(clap.heightN, clap.heightD, false);
  const double centre_x = fraction(clap.horizOffN, clap.horizOffD, true) + (width - 1) / 2.0;
  const double centre_y = fraction(clap.vertOffN, clap.vertOffD, true) + (height - 1) / 2.0;
  const double left = std::floor(centre_x - (clap_w - 1) / 2);
  const double top = std::floor(centre_y - (clap_h - 1) / 2);
  const double right = left + std::round(clap_w);
  const double bottom = top + std::round(clap_h);
  Rect crop{static_cast<std::int32_t>(std::clamp(left, 0.0, double(width))),
            static_cast<std::int32_t>(std::clamp(top, 0.0, double(height))),
            static_cast<std::int32_t>(std::clamp(right, 0.0, double(width))),
            static_cast<std::int32_t>(std::clamp(bottom, 0.0, double(height)))};
  return crop.empty() ? whole : crop;
}

PictureTurn TurnOf(const avifImage& image) {
  PictureTurn turn;
  const auto width = static_cast<std::int32_t>(image.width);
  const auto height = static_cast<std::int32_t>(image.height);
  turn.crop = (image.transformFlags & AVIF_TRANSFORM_CLAP) != 0
                  ? CleanAperture(image.clap, width, height)
                  : Rect{0, 0, width, height};
  if ((image.transformFlags & AVIF_TRANSFORM_IROT) != 0) turn.quarter_turns = image.irot.angle & 3;
  if ((image.transformFlags & AVIF_TRANSFORM_IMIR) != 0) {
    turn.flip_rows = image.imir.mode == 0;
    turn.flip_columns = image.imir.mode != 0;
  }
  return turn;
}

std::string Said(avifResult result, const avifDecoder& decoder) {
  std::string said = std::string("libavif: ") + avifResultToString(result);
  if (decoder.diag.error[0] != '\0') said += std::string(" (") + decoder.diag.error + ")";
  return said;
}

}  // namespace

AvifDecoder::AvifDecoder() = default;
AvifDecoder::~AvifDecoder() = default;

bool AvifDecoder::probe(std::FILE* file, const char*) {
  release();
  // The file-type box decides before the file is copied in.
  std::uint8_t head[kAvifBrandBytes];
  const std::size_t got = std::fread(head, 1, sizeof head, file);
  if (!HasAvifBrand(head, got)) return false;

  WholeFile bytes = ReadWholeFile(file);
  if (!bytes) return false;
  auto library = std::make_unique<Library>();
  library->decoder = avifDecoderCreate();
  avifDecoder* decoder = library->decoder;
  if (decoder == nullptr) return false;
  // dav1d's threads, as many as the pool has: the decoding is the one
  // thing the process does meanwhile.
  decoder->maxThreads = PoolThreads();
  // The still picture, even in a file that also holds a sequence.
  decoder->requestedSource = AVIF_DECODER_SOURCE_PRIMARY_ITEM;
  decoder->imageSizeLimit = static_cast<std::uint32_t>(std::min<std::int64_t>(kMaxPicturePixels, UINT32_MAX));
  decoder->imageDimensionLimit = kAvifSideLimit;
  // Files libheif read before, which wrote no pixel-information property
  // itself, keep loading; a clean aperture is made sense of below.
  decoder->strictFlags = AVIF_STRICT_DISABLED;
  decoder->ignoreExif = AVIF_TRUE;
  decoder->ignoreXMP = AVIF_TRUE;
  if (avifDecoderSetIOMemory(decoder, bytes.data.get(), bytes.size) != AVIF_RESULT_OK ||
      avifDecoderParse(decoder) != AVIF_RESULT_OK || decoder->image == nullptr) {
    return false;
  }
  const avifImage& image = *decoder->image;
  if (image.width == 0 || image.height == 0 || image.width > kAvifSideLimit ||
      image.height > kAvifSideLimit) {
    return false;
  }
  // A grid's tiles are assembled into a picture of the size its descriptor
  // declares, which libavif takes whatever the image-size property (the
  // size announced here, which the store's bound and a batch's memory
  // reckoning check) says: a larger one is refused, as for HEIC.
  if (const auto grid = HeifDerivedOutputSize(bytes.data.get(), bytes.size)) {
    if (std::uint64_t{grid->first} * grid->second > std::uint64_t{image.width} * image.height) {
      return false;
    }
  }
  turn_ = TurnOf(image);
  bytes_ = std::move(bytes);
  avif_ = std::move(library);
  return true;
}

bool AvifDecoder::decode(std::uint8_t* buffer, std::int32_t stride) {
  if (buffer == nullptr || stride < 3 * static_cast<std::int64_t>(width())) {
    release();
    return false;
  }
  RgbTarget target;
  target.bgr = buffer;
  target.stride = stride;
  return Deliver(target);
}

bool AvifDecoder::decode_words(std::uint32_t* pixels, std::ptrdiff_t stride) {
  if (pixels == nullptr || stride < width()) {
    release();
    return false;
  }
  RgbTarget target;
  target.words = pixels;
  target.stride = stride;
  return Deliver(target);
}

bool AvifDecoder::Deliver(RgbTarget target) {
  if (!avif_) return false;
  target.width = width();
  target.height = height();
  avifDecoder* decoder = avif_->decoder;
  const avifResult result = avifDecoderNextImage(decoder);
  if (result != AVIF_RESULT_OK) {
    // libavif gives all of the picture or none of it.
    ReportShortfall(true, Said(result, *decoder));
    release();
    return false;
  }
  const avifImage& image = *decoder->image;
  YuvPlanes planes;
  planes.width = static_cast<std::int32_t>(image.width);
  planes.height = static_cast<std::int32_t>(image.height);
  planes.depth = static_cast<int>(image.depth);
  const bool grey = image.yuvFormat == AVIF_PIXEL_FORMAT_YUV400;
  for (int p = 0; p < (grey ? 1 : 3); ++p) {
    planes.plane[p] = image.yuvPlanes[p];
    planes.stride[p] = image.yuvRowBytes[p];
  }
  planes.shift_x = image.yuvFormat == AVIF_PIXEL_FORMAT_YUV420 || image.yuvFormat == AVIF_PIXEL_FORMAT_YUV422;
  planes.shift_y = image.yuvFormat == AVIF_PIXEL_FORMAT_YUV420;
  const bool known = image.yuvFormat == AVIF_PIXEL_FORMAT_YUV444 ||
                     image.yuvFormat == AVIF_PIXEL_FORMAT_YUV422 ||
                     image.yuvFormat == AVIF_PIXEL_FORMAT_YUV420 || grey;
  if (!known || planes.plane[0] == nullptr || (!grey && (planes.plane[1] == nullptr || planes.plane[2] == nullptr)) ||
      planes.depth < 8 || planes.depth > 16 || planes.width <= 0 || planes.height <= 0) {
    ReportShortfall(true, "libavif gave a picture of a kind it was not asked for");
    release();
    return false;
  }
  // The decoded picture should have the size the boxes announced; only the
  // part of the crop inside it is converted should they ever disagree.
  PictureTurn turn = turn_;
  turn.crop.right = std::min(turn.crop.right, planes.width);
  turn.crop.bottom = std::min(turn.crop.bottom, planes.height);
  const bool complete = turn.crop.right == turn_.crop.right && turn.crop.bottom == turn_.crop.bottom;
  if (!turn.crop.empty()) {
    const YuvToRgb conversion =
        MakeYuvToRgb(image.matrixCoefficients, image.colorPrimaries,
                     image.yuvRange == AVIF_RANGE_FULL, planes.depth);
    ConvertYuvToRgb(planes, conversion, turn, target);
  }
  if (!complete) {
    ReportShortfall(turn.crop.empty(), "libavif gave a smaller picture than the file declares");
  }
  release();
  return complete;
}

void AvifDecoder::release() {
  avif_.reset();
  bytes_ = WholeFile{};
  turn_ = PictureTurn{};
}

void RegisterAvifDecoder(DecoderRegistry& registry) {
  if (registry.IsRegistered("AVIF")) return;
  registry.RegisterDecoder(std::make_unique<AvifDecoder>());
}

}  // namespace texcut
