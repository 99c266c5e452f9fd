#include "imaging/png_decoder.h"

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

namespace texcut {

struct PngDecoder::Handles {
  png_structp png = nullptr;
  png_infop info = nullptr;
  // With a sink, where the library's warnings go, and its last error's text.
  LibraryMessages* messages = nullptr;
  std::string error;

  Handles() = default;
  Handles(const Handles&) = delete;
  Handles& operator=(const Handles&) = delete;
  ~Handles() {
    if (png != nullptr) png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
  }
};

namespace {

// The handlers for a decoder given a message sink. The error handler must
// not return (libpng would then print the message and end the process), and
// neither lets an exception into the library's C frames: without memory
// for its text, a message is lost.
[[noreturn]] void KeepError(png_structp png, png_const_charp text) {
  try {
    static_cast<PngDecoder::Handles*>(png_get_error_ptr(png))->error = text;
  } catch (...) {
  }
  png_longjmp(png, 1);
}
void KeepWarning(png_structp png, png_const_charp text) {
  try {
    static_cast<PngDecoder::Handles*>(png_get_error_ptr(png))->messages->Add("libpng", text);
  } catch (...) {
  }
}

struct Header {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int bit_depth = 0;
  int color_type = 0;
  int interlace = 0;
};

// The two functions below set libpng's recovery point. A library error
// longjmps back into them, so they hold nothing that needs a destructor; the
// structures themselves belong to the caller's Handles.

// Reads the chunks before the image data. `file` has already given up the
// eight signature bytes.
bool ReadHeader(png_structp png, png_infopp info, std::FILE* file, Header* header) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_set_sig_bytes(png, 8);
  // Ancillary chunks other than tRNS are skipped unread: the transformations
  // use none of them, and the library would otherwise allocate (and clear)
  // whatever size a text or similar chunk declares, up to 2 GiB, before
  // finding out that the file is far shorter.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  *info = png_create_info_struct(png);
  if (*info == nullptr) return false;
  png_read_info(png, *info);
  int compression = 0;
  int filter = 0;
  png_get_IHDR(png, *info, &header->width, &header->height, &header->bit_depth,
               &header->color_type, &header->interlace, &compression, &filter);
  return true;
}

// Asks for 8-bit blue, green, red; returns the passes to read, or 0 when
// the library would not give three bytes per pixel. Called under the
// caller's recovery point.
int AskForBgr(png_structp png, png_infop info, int color_type, int bit_depth, png_uint_32 width) {
  switch (color_type) {
    case PNG_COLOR_TYPE_PALETTE:
      // A transparency chunk makes the expansion add alpha.
      png_set_palette_to_rgb(png);
      png_set_strip_alpha(png);
      break;
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      if (bit_depth < 8) {
        png_set_expand_gray_1_2_4_to_8(png);
        png_set_strip_alpha(png);
      }
      png_set_gray_to_rgb(png);
      break;
    default:
      break;
  }
  if (bit_depth == 16) png_set_strip_16(png);
  png_set_bgr(png);
  if ((color_type & PNG_COLOR_MASK_ALPHA) != 0) png_set_strip_alpha(png);
  const int passes = png_set_interlace_handling(png);

  // The transformations above give three bytes per pixel for every kind of
  // PNG; should the library ever disagree, write nothing rather than run past
  // the row.
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<png_size_t>(width) * 3) return 0;
  return passes;
}

// Reads every pass of every row into the buffer. Rows written before a
// library error stay where they are.
bool ReadRows(png_structp png, png_infop info, int color_type, int bit_depth, png_uint_32 width,
              png_uint_32 height, std::uint8_t* buffer, std::int32_t stride, StopRequest stop) {
  if (setjmp(png_jmpbuf(png))) return false;
  const int passes = AskForBgr(png, info, color_type, bit_depth, width);
  if (passes == 0) return false;
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y) {
      if (stop.requested()) return false;
      png_bytep row = buffer + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
      png_read_rows(png, &row, nullptr, 1);
    }
  }
  return true;
}

// Reads the rows of a non-interlaced picture down to the part's last one
// through `row` (one row of blue, green, red), keeping the part's columns
// as words. Rows written before a library error stay where they are.
bool ReadPartRows(png_structp png, png_infop info, int color_type, int bit_depth,
                  png_uint_32 width, const Rect& part, std::uint8_t* row,
                  std::uint32_t* pixels, std::ptrdiff_t stride, StopRequest stop) {
  if (setjmp(png_jmpbuf(png))) return false;
  if (AskForBgr(png, info, color_type, bit_depth, width) != 1) return false;
  for (std::int32_t y = 0; y < part.bottom; ++y) {
    if (stop.requested()) return false;
    png_read_rows(png, &row, nullptr, 1);
    if (y < part.top) continue;
    BgrRowToWords(row + 3 * static_cast<std::size_t>(part.left), pixels + (y - part.top) * stride,
                  part.width());
  }
  return true;
}

}  // namespace

PngDecoder::PngDecoder() = default;
PngDecoder::~PngDecoder() = default;

bool PngDecoder::probe(std::FILE* file, const char*) {
  release();
  png_byte signature[8];
  if (std::fread(signature, 1, sizeof signature, file) != sizeof signature) return false;
  if (png_sig_cmp(signature, 0, sizeof signature) != 0) return false;

  auto handles = std::make_unique<Handles>();
  handles->messages = messages_;
  // Without a sink, the default handlers: messages go to the library's own output.
  handles->png = messages_ == nullptr
                     ? png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr)
                     : png_create_read_struct(PNG_LIBPNG_VER_STRING, handles.get(), KeepError,
                                              KeepWarning);
  if (handles->png == nullptr) return false;
  Header header;
  if (!ReadHeader(handles->png, &handles->info, file, &header)) {
    // The signature said PNG, so no other decoder takes the file: the
    // library's reason is the one there is.
    if (messages_ != nullptr && !handles->error.empty()) messages_->Add("libpng", handles->error);
    return false;
  }
  // The library's own size limits keep both well inside 32 bits; stay safe
  // should they be raised.
  if (header.width > INT32_MAX || header.height > INT32_MAX) return false;

  width_ = static_cast<std::int32_t>(header.width);
  height_ = static_cast<std::int32_t>(header.height);
  bit_depth_ = header.bit_depth;
  color_type_ = header.color_type;
  interlaced_ = header.interlace != PNG_INTERLACE_NONE;
  png_ = std::move(handles);
  return true;
}

bool PngDecoder::decode(std::uint8_t* buffer, std::int32_t stride) {
  if (!png_ || buffer == nullptr || stride < 3 * static_cast<std::int64_t>(width_)) {
    release();
    return false;
  }
  const bool complete =
      ReadRows(png_->png, png_->info, color_type_, bit_depth_, static_cast<png_uint_32>(width_),
               static_cast<png_uint_32>(height_), buffer, stride, stop_);
  if (!complete && !png_->error.empty()) ReportShortfall(false, "libpng: " + png_->error);
  // The end of the file is not read: nothing after the image data matters.
  release();
  return complete;
}

bool PngDecoder::decode_part(const Rect& part, std::uint32_t* pixels, std::ptrdiff_t stride) {
  const Rect picture{0, 0, width_, height_};
  if (!reads_part() || pixels == nullptr || part.empty() || part.Intersect(picture) != part ||
      stride < part.width()) {
    release();
    return false;
  }
  std::vector<std::uint8_t> row(3 * static_cast<std::size_t>(width_));
  const bool complete = ReadPartRows(png_->png, png_->info, color_type_, bit_depth_,
                                     static_cast<png_uint_32>(width_), part, row.data(), pixels,
                                     stride, stop_);
  if (!complete && !png_->error.empty()) ReportShortfall(false, "libpng: " + png_->error);
  // Neither the rows below the part nor the end of the file are read.
  release();
  return complete;
}

void PngDecoder::release() { png_.reset(); }

std::uint64_t PngDecoder::least_file_bytes() const {
  // Deflate's longest match, 258 bytes, costs two bits at the least: no
  // stream is more than 1032 times smaller than what it holds, here one
  // filter byte and the samples of each row.
  constexpr std::uint64_t kBestRatio = 1032;
  std::uint64_t channels = 1;
  if (color_type_ == PNG_COLOR_TYPE_RGB) channels = 3;
  if (color_type_ == PNG_COLOR_TYPE_GRAY_ALPHA) channels = 2;
  if (color_type_ == PNG_COLOR_TYPE_RGB_ALPHA) channels = 4;
  if (width_ <= 0 || height_ <= 0 || bit_depth_ <= 0) return 0;
  const std::uint64_t row =
      1 + static_cast<std::uint64_t>(width_) * channels * static_cast<std::uint64_t>(bit_depth_) / 8;
  return row * static_cast<std::uint64_t>(height_) / kBestRatio;
}

void RegisterPngDecoder(DecoderRegistry& registry) {
  if (registry.IsRegistered("PNG")) return;
  registry.RegisterDecoder(std::make_unique<PngDecoder>());
}

}  // namespace texcut
