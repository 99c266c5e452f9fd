#include "imaging/jpeg_region.h"

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <utility>

#include "base/parallel.h"
#include "base/regular_file.h"
#include "imaging/image_decoder.h"
#include "imaging/jpeg_source.h"
// After jpeglib.h, which jpeg_source.h brings.
#include <jerror.h>

namespace texcut {

namespace {

// Rows read per batch, and per publication to a RowProgress: a few row
// groups, few enough that a batch is still in the cache when it is finished.
constexpr int kBatchRows = 16;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

void SetError(std::string* error, std::string message) {
  if (error != nullptr) *error = std::move(message);
}

// Sets the scale and output for a picture whose header has been read; false
// for one the decoders refuse on the header's word. The whole picture is
// bounded, not only what is decoded: a multi-scan file's coefficients are
// kept for the whole picture whatever the scale or crop.
// Holds no object with a destructor: a library error jumps out of it.
bool AcceptHeader(jpeg_decompress_struct& cinfo, int scale, JpegRowConverter* convert) {
  if (!DecodeBufferBytes(cinfo.image_width, cinfo.image_height)) return false;
  cinfo.scale_num = 1;
  cinfo.scale_denom = static_cast<unsigned>(scale);
  return ChooseJpegOutput(cinfo, JpegPixelLayout::kBgr0, convert);
}

}  // namespace

// Everything one region needs from Open to the end of Decode. What the
// decode loop changes lives here, so that its value survives a jump out of
// the library.
struct JpegRegionState : JpegDecompression {
  JpegRowConverter convert = nullptr;  // for CMYK; null when the library writes BGRX
  // Scaled-picture columns [first_column, end_column) to ask the library
  // for: the region's, widened by a pixel where the chroma upsampler would
  // otherwise take a crop's side for the picture's edge.
  JDIMENSION first_column = 0;
  JDIMENSION end_column = 0;
  // Batch rows for what cannot be written straight into the region.
  JSAMPARRAY scratch = nullptr;
  std::int32_t rows_done = 0;
  bool started = false;
};

namespace {

// Whether libjpeg upsamples some component across at the chosen scale. Its
// fancy upsampler blends each chroma sample with its neighbours, and takes a
// crop's side for the picture's edge; a column of margin on each side keeps
// every region pixel as in the whole picture. Rows need none:
// jpeg_skip_scanlines decodes the rows just above the first one it returns,
// so the chroma above is there.
bool UpsampledAcross(const jpeg_decompress_struct& cinfo) {
  for (int ci = 0; ci < cinfo.num_components; ++ci) {
    const jpeg_component_info& c = cinfo.comp_info[ci];
#if JPEG_LIB_VERSION >= 70
    const int size = c.DCT_h_scaled_size, min_size = cinfo.min_DCT_h_scaled_size;
#else
    const int size = c.DCT_scaled_size, min_size = cinfo.min_DCT_scaled_size;
#endif
    if (c.h_samp_factor * size < cinfo.max_h_samp_factor * min_size) return true;
  }
  return false;
}

// Reads the header and sets up `region` (its place and its pixels) and the
// columns to ask the library for. Holds no object with a destructor while
// in the library: a library error jumps back into it.
bool StartRegion(JpegRegionState& s, int scale, Rect needed, PictureRegion& region,
                 LibraryMessages* messages, std::string* error) {
  InstallJpegErrorManager(s.cinfo, s.error, messages);
  if (setjmp(s.error.recovery) != 0) {
    SetError(error, "bad JPEG header: " + JpegLibraryMessage(s.cinfo));
    return false;
  }
  jpeg_create_decompress(&s.cinfo);
  InstallJpegMemorySource(s.cinfo, s.source, s.copy.bytes.data(), s.copy.size);
  if (jpeg_read_header(&s.cinfo, TRUE) != JPEG_HEADER_OK) {
    SetError(error, "JPEG file without a picture");
    return false;
  }
  if (!AcceptHeader(s.cinfo, scale, &s.convert)) {
    SetError(error, "JPEG picture too large or without colour meaning");
    return false;
  }
  region.picture_width = static_cast<std::int32_t>(s.cinfo.image_width);
  region.picture_height = static_cast<std::int32_t>(s.cinfo.image_height);
  region.scale = scale;

  const Rect picture{0, 0, region.picture_width, region.picture_height};
  const Rect wanted = needed.Intersect(picture);
  if (wanted.empty()) {
    SetError(error, "no part of the picture needed");
    return false;
  }
  // The scaled picture's pixels that cover `wanted`.
  const auto scaled_width = static_cast<std::int32_t>(s.cinfo.output_width);
  const auto scaled_height = static_cast<std::int32_t>(s.cinfo.output_height);
  region.left = wanted.left / scale;
  region.top = wanted.top / scale;
  const std::int32_t right = std::min(scaled_width, (wanted.right + scale - 1) / scale);
  const std::int32_t bottom = std::min(scaled_height, (wanted.bottom + scale - 1) / scale);

  const bool across = UpsampledAcross(s.cinfo);
  s.first_column = static_cast<JDIMENSION>(across && region.left > 0 ? region.left - 1 : region.left);
  s.end_column = static_cast<JDIMENSION>(across && right < scaled_width ? right + 1 : right);

  region.pixels = SourceImage::Create(SourceKind::kBitmap, right - region.left, bottom - region.top);
  if (!region.pixels) {
    SetError(error, "no memory for the picture region");
    return false;
  }
  return true;
}

// Clears the fourth byte of `count` pixels the library wrote as B, G, R, X.
void ClearFourthBytes(std::uint32_t* pixels, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) pixels[i] &= 0x00FFFFFFu;
}

// Copies `count` B, G, R, X pixels from library rows into region words,
// clearing the fourth byte on the way.
void CopyBgrxRow(const JSAMPLE* in, std::uint32_t* out, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i, in += 4) {
    std::uint32_t word;
    std::memcpy(&word, in, 4);
    out[i] = word & 0x00FFFFFFu;
  }
}

// Reads exactly `count` rows into `rows`. Holds no object with a destructor.
void ReadRows(jpeg_decompress_struct& cinfo, JSAMPROW* rows, JDIMENSION count) {
  JDIMENSION got = 0;
  while (got < count) {
    const JDIMENSION n = jpeg_read_scanlines(&cinfo, rows + got, count - got);
    // Only past the last row does the library give nothing, and the region
    // ends before it; stop rather than spin if that ever changed.
    if (n == 0) ERREXIT(reinterpret_cast<j_common_ptr>(&cinfo), JERR_TOO_LITTLE_DATA);
    got += n;
  }
}

// Decodes the region's rows into its pixels. False when a library error
// stopped it; s.rows_done rows are written then. Holds no object with a
// destructor: a library error jumps back into it.
bool DecodeRegionRows(JpegRegionState& s, PictureRegion& region, RowProgress* progress,
                      StopRequest stop) {
  if (setjmp(s.error.recovery) != 0) return false;
  jpeg_decompress_struct& cinfo = s.cinfo;
  SourceImage& pixels = *region.pixels;
  const auto width = static_cast<JDIMENSION>(pixels.width());
  const auto height = static_cast<JDIMENSION>(pixels.height());

  // The source never suspends, so this cannot come back unfinished.
  s.started = true;
  jpeg_start_decompress(&cinfo);
  JDIMENSION first_column = s.first_column;
  JDIMENSION columns = s.end_column - s.first_column;
  // The library widens the crop leftwards to a whole iMCU column.
  if (columns != cinfo.output_width) jpeg_crop_scanline(&cinfo, &first_column, &columns);
  const JDIMENSION trim = static_cast<JDIMENSION>(region.left) - first_column;
  const bool direct = s.convert == nullptr && trim == 0 && columns == width;
  if (!direct) {
    s.scratch = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                            columns * 4, kBatchRows);
  }
  if (region.top > 0) jpeg_skip_scanlines(&cinfo, static_cast<JDIMENSION>(region.top));

  JSAMPROW rows[kBatchRows];
  while (static_cast<JDIMENSION>(s.rows_done) < height) {
    if (stop.requested()) return false;
    const auto done = static_cast<JDIMENSION>(s.rows_done);
    const JDIMENSION count = std::min<JDIMENSION>(kBatchRows, height - done);
    for (JDIMENSION i = 0; i < count; ++i) {
      rows[i] = direct ? reinterpret_cast<JSAMPROW>(pixels.row(static_cast<std::int32_t>(done + i)))
                       : s.scratch[i];
    }
    ReadRows(cinfo, rows, count);
    if (direct) {
      ClearFourthBytes(pixels.row(static_cast<std::int32_t>(done)), std::size_t{width} * count);
    } else {
      for (JDIMENSION i = 0; i < count; ++i) {
        std::uint32_t* out = pixels.row(static_cast<std::int32_t>(done + i));
        const JSAMPLE* in = s.scratch[i] + std::size_t{trim} * 4;
        if (s.convert != nullptr) {
          s.convert(in, reinterpret_cast<std::uint8_t*>(out), width);
        } else {
          CopyBgrxRow(in, out, width);
        }
      }
    }
    s.rows_done = static_cast<std::int32_t>(done + count);
    if (progress != nullptr) progress->Publish(s.rows_done);
  }
  // Rows below the region are never read: the decompressor is dropped as
  // it stands.
  return true;
}

}  // namespace

namespace {

// Reads the header through the library's stdio source, which takes 4 KiB at
// a time, only up to the first scan, and ends the data with a warning at the
// end of the file. Warnings go to `messages`. Holds no object with a
// destructor: a library error jumps back into it.
bool ReadHeaderFromFile(JpegRegionState& s, std::FILE* file, LibraryMessages& messages) {
  InstallJpegErrorManager(s.cinfo, s.error, &messages);
  if (setjmp(s.error.recovery) != 0) return false;
  jpeg_create_decompress(&s.cinfo);
  jpeg_stdio_src(&s.cinfo, file);
  if (jpeg_read_header(&s.cinfo, TRUE) != JPEG_HEADER_OK) return false;
  return AcceptHeader(s.cinfo, 1, &s.convert);
}

}  // namespace

std::optional<JpegInfo> ReadJpegInfo(const char* path) {
  FilePtr file(RegularFile::Open(path).ReleaseToStdio());
  if (!file) return std::nullopt;
  JpegRegionState s;
  // Not said: the decode that follows reads the same header and says what
  // the library finds there, once.
  LibraryMessages unsaid;
  if (!ReadHeaderFromFile(s, file.get(), unsaid)) return std::nullopt;
  return JpegInfo{static_cast<std::int32_t>(s.cinfo.image_width),
                  static_cast<std::int32_t>(s.cinfo.image_height), s.cinfo.num_components};
}

JpegRegionDecoder::JpegRegionDecoder() = default;
JpegRegionDecoder::~JpegRegionDecoder() = default;

bool JpegRegionDecoder::Open(const char* path, int scale, Rect needed, std::string* error) {
  state_.reset();
  region_ = PictureRegion{};
  if (scale != 1 && scale != 2 && scale != 4 && scale != 8) {
    SetError(error, "scale must be 1, 2, 4 or 8");
    return false;
  }
  FilePtr file(RegularFile::Open(path).ReleaseToStdio());
  if (!file) {
    SetError(error, "cannot open the file");
    return false;
  }
  auto state = std::make_unique<JpegRegionState>();
  if (!ReadJpegFile(file.get(), state->copy)) {
    SetError(error, "not a JPEG file, or it cannot be read");
    return false;
  }
  file.reset();
  if (!StartRegion(*state, scale, needed, region_, messages_, error)) {
    region_ = PictureRegion{};
    return false;
  }
  state_ = std::move(state);
  return true;
}

bool JpegRegionDecoder::Decode(RowProgress* progress, std::string* error) {
  bool complete = false;
  if (!state_ || state_->started) {
    SetError(error, "no picture region opened");
  } else {
    complete = DecodeRegionRows(*state_, region_, progress, stop_);
    if (!complete && stop_.requested()) {
      SetError(error, "stopped");
    } else if (!complete) {
      SetError(error, JpegDecodeError(state_->cinfo));
    }
    // Done with the file: the library's buffers and the file's copy go now.
    jpeg_abort_decompress(&state_->cinfo);
    state_->copy = JpegFileCopy{};
  }
  if (progress != nullptr) progress->Finish();
  return complete;
}

std::int32_t JpegRegionDecoder::rows_done() const { return state_ ? state_->rows_done : 0; }

void JpegRegionDecoder::PrefaultOnWorkers() {
  SourceImage* pixels = region_.pixels.get();
  if (pixels == nullptr || pixels->height() == 0) return;
  // Pieces of about two huge pages, so that every worker has some and the
  // first rows, which the decoder needs first, are among the first done.
  const std::size_t row_bytes = static_cast<std::size_t>(pixels->width()) * 4;
  const std::int32_t rows = std::max<std::int32_t>(
      1, static_cast<std::int32_t>((std::size_t{4} << 20) / std::max<std::size_t>(row_bytes, 1)));
  const std::int32_t height = pixels->height();
  const std::int64_t pieces = (height + rows - 1) / rows;
  ParallelRange(pieces, 2, [&](std::int64_t begin, std::int64_t end) {
    for (std::int64_t i = begin; i < end; ++i) {
      const auto first = static_cast<std::int32_t>(i * rows);
      pixels->PrefaultRows(first, std::min(height, first + rows));
    }
  });
}

PictureRegion JpegRegionDecoder::Take() {
  state_.reset();
  return std::exchange(region_, PictureRegion{});
}

std::optional<PictureRegion> DecodeJpegRegion(const char* path, int scale, Rect needed,
                                              RowProgress* progress, std::string* error) {
  JpegRegionDecoder decoder;
  if (!decoder.Open(path, scale, needed, error)) {
    if (progress != nullptr) progress->Finish();
    return std::nullopt;
  }
  if (!decoder.Decode(progress, error) && decoder.rows_done() == 0) return std::nullopt;
  return decoder.Take();
}

}  // namespace texcut
