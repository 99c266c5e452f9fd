#include "imaging/jpeg_decoder.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
// jpeglib.h needs size_t and FILE declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include "base/pixel_memory.h"

namespace texcut {

namespace {

// libjpeg's error manager with the place to jump back to on a fatal error.
struct ErrorManager {
  jpeg_error_mgr pub;  // first, so the library's pointer converts back
  std::jmp_buf recovery;
};

// Data source over the in-memory copy of the file.
struct MemorySource {
  jpeg_source_mgr pub;  // first, so the library's pointer converts back
  const JOCTET* data;
  std::size_t size;
  bool handed_over;
  JOCTET end_of_image[2];
};

// Turns one decoded scanline into blue, green, red bytes.
using RowConverter = void (*)(const JSAMPLE* in, std::uint8_t* out, JDIMENSION width);

// a * b / 255, rounded, for a and b in 0..255.
inline std::uint8_t MulDiv255(unsigned a, unsigned b) {
  const unsigned t = a * b + 128;
  return static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
}

// libjpeg hands four-component pictures over as CMYK with the values stored
// inverted (255 = no ink), the way Photoshop writes them and the way other
// readers take every CMYK JPEG; so each channel is simply scaled by K.
void InvertedCmykRowToBgr(const JSAMPLE* in, std::uint8_t* out, JDIMENSION width) {
  for (JDIMENSION x = 0; x < width; ++x, in += 4, out += 3) {
    const unsigned k = in[3];
    out[0] = MulDiv255(in[2], k);
    out[1] = MulDiv255(in[1], k);
    out[2] = MulDiv255(in[0], k);
  }
}

}  // namespace

// Everything one picture needs from an accepting probe to the end of decode.
// The decompressor lives here so that one destructor tears it down on every
// path, including after a jump out of the library.
struct JpegState {
  JpegState() = default;
  JpegState(const JpegState&) = delete;
  JpegState& operator=(const JpegState&) = delete;
  ~JpegState() {
    // A null memory manager means the decompressor was never created (or its
    // creation failed before it had anything to release).
    if (cinfo.mem != nullptr) jpeg_destroy_decompress(&cinfo);
  }

  ErrorManager error{};
  MemorySource source{};
  jpeg_decompress_struct cinfo{};
  // The whole file. A photo's copy gets a mapping of its own in huge pages:
  // read into fresh small pages it would cost thousands of page faults.
  PixelMemory copy;
  std::size_t copy_size = 0;
  // For pictures the library cannot hand over as blue, green, red itself:
  // one scanline from the decompressor's image pool and what turns it into
  // BGR. Both stay null when the library writes straight into the buffer.
  JSAMPARRAY row = nullptr;
  RowConverter convert = nullptr;
};

namespace {

[[noreturn]] void JumpToRecoveryPoint(j_common_ptr cinfo) {
  // The message is not printed: a fatal error only makes the load fail.
  std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->recovery, 1);
}

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<MemorySource*>(cinfo->src);
  if (!src->handed_over) {
    src->handed_over = true;
    src->pub.next_input_byte = src->data;
    src->pub.bytes_in_buffer = src->size;
  } else {
    // The data ran out: warn and end the picture here, so that a truncated
    // file still decodes as far as it goes.
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->end_of_image[0] = 0xFF;
    src->end_of_image[1] = JPEG_EOI;
    src->pub.next_input_byte = src->end_of_image;
    src->pub.bytes_in_buffer = 2;
  }
  return TRUE;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* src = cinfo->src;
  auto n = static_cast<std::size_t>(count);
  while (n > src->bytes_in_buffer) {
    n -= src->bytes_in_buffer;
    FillInputBuffer(cinfo);
  }
  src->next_input_byte += n;
  src->bytes_in_buffer -= n;
}

void InstallMemorySource(JpegState& s) {
  MemorySource& src = s.source;
  src.pub.init_source = InitSource;
  src.pub.fill_input_buffer = FillInputBuffer;
  src.pub.skip_input_data = SkipInputData;
  src.pub.resync_to_restart = jpeg_resync_to_restart;
  src.pub.term_source = TermSource;
  src.pub.next_input_byte = nullptr;
  src.pub.bytes_in_buffer = 0;
  src.data = s.copy.data();
  src.size = s.copy_size;
  src.handed_over = false;
  s.cinfo.src = &src.pub;
}

// Reads the header and starts decompression. False on any library error, an
// incomplete header or a picture this decoder cannot turn into BGR rows.
// Holds no object with a destructor: a library error jumps back into it.
bool StartDecompress(JpegState& s) {
  s.cinfo.err = jpeg_std_error(&s.error.pub);
  s.error.pub.error_exit = JumpToRecoveryPoint;
  if (setjmp(s.error.recovery) != 0) return false;

  jpeg_create_decompress(&s.cinfo);
  InstallMemorySource(s);
  if (jpeg_read_header(&s.cinfo, TRUE) != JPEG_HEADER_OK) return false;

  s.cinfo.dct_method = JDCT_ISLOW;
  switch (s.cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
      // Three equal samples per pixel, written by the library.
      s.cinfo.out_color_space = JCS_EXT_BGR;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      s.cinfo.out_color_space = JCS_CMYK;  // converted to BGR row by row
      break;
    default:
      // Colour pictures: the library writes blue, green, red in the order the
      // buffer wants, straight into its rows, with no copy.
      if (s.cinfo.out_color_space == JCS_RGB) s.cinfo.out_color_space = JCS_EXT_BGR;
      break;
  }
  jpeg_calc_output_dimensions(&s.cinfo);
  if (s.cinfo.out_color_space == JCS_EXT_BGR && s.cinfo.output_components == 3) {
    s.convert = nullptr;
  } else if (s.cinfo.out_color_space == JCS_CMYK && s.cinfo.output_components == 4) {
    s.convert = InvertedCmykRowToBgr;
  } else {
    return false;  // e.g. two-component files: no meaning for their samples
  }
  // A picture whose DecodeBuffer cannot exist is refused before the library
  // sets up its (for multi-scan files, whole-picture) buffers on the header's
  // word.
  if (!DecodeBufferBytes(s.cinfo.output_width, s.cinfo.output_height)) return false;

  if (s.convert != nullptr) {
    const JDIMENSION samples =
        s.cinfo.output_width * static_cast<JDIMENSION>(s.cinfo.output_components);
    s.row = (*s.cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&s.cinfo), JPOOL_IMAGE,
                                          (samples + 3) & ~JDIMENSION{3}, 1);
  }
  // The source never suspends, so this cannot come back unfinished.
  return jpeg_start_decompress(&s.cinfo) != FALSE;
}

// Converts every scanline into the buffer and finishes the picture. False
// when a library error stopped it; the rows already written stay.
// Holds no object with a destructor: a library error jumps back into it.
bool DecodeRows(JpegState& s, std::uint8_t* buffer, std::int32_t stride) {
  if (setjmp(s.error.recovery) != 0) return false;
  const JDIMENSION width = s.cinfo.output_width;
  const JDIMENSION height = s.cinfo.output_height;
  const RowConverter convert = s.convert;
  for (JDIMENSION y = 0; y < height; ++y) {
    std::uint8_t* out = buffer + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
    if (convert == nullptr) {
      // Exactly 3 x width bytes land in the row; its padding stays zero.
      JSAMPROW direct = out;
      jpeg_read_scanlines(&s.cinfo, &direct, 1);
    } else {
      jpeg_read_scanlines(&s.cinfo, s.row, 1);
      convert(s.row[0], out, width);
    }
  }
  jpeg_finish_decompress(&s.cinfo);
  return true;
}

}  // namespace

JpegDecoder::JpegDecoder() = default;
JpegDecoder::~JpegDecoder() = default;

bool JpegDecoder::probe(std::FILE* file, const char*) {
  release();
  if (file == nullptr) return false;
  if (std::fseek(file, 0, SEEK_END) != 0) return false;
  const long length = std::ftell(file);
  if (length < 0 || std::fseek(file, 0, SEEK_SET) != 0) return false;
  if (length < 2) return false;

  // The start-of-image marker is checked before anything is allocated, so
  // other files cost two bytes of reading.
  JOCTET soi[2];
  if (std::fread(soi, 1, 2, file) != 2 || soi[0] != 0xFF || soi[1] != 0xD8) return false;

  auto state = std::make_unique<JpegState>();
  const auto size = static_cast<std::size_t>(length);
  state->copy = PixelMemory::Allocate(size);
  if (!state->copy) return false;
  state->copy.data()[0] = soi[0];
  state->copy.data()[1] = soi[1];
  // Only what was really read counts, whatever the length said.
  state->copy_size = 2 + std::fread(state->copy.data() + 2, 1, size - 2, file);

  if (!StartDecompress(*state)) return false;
  width_ = static_cast<std::int32_t>(state->cinfo.output_width);
  height_ = static_cast<std::int32_t>(state->cinfo.output_height);
  state_ = std::move(state);
  return true;
}

bool JpegDecoder::decode(std::uint8_t* buffer, std::int32_t stride) {
  if (!state_ || buffer == nullptr) {
    state_.reset();
    return false;
  }
  const bool complete = DecodeRows(*state_, buffer, stride);
  state_.reset();
  return complete;
}

void JpegDecoder::release() { state_.reset(); }

void RegisterJpegDecoder(DecoderRegistry& registry) {
  if (registry.IsRegistered("JPEG")) return;
  registry.RegisterDecoder(std::make_unique<JpegDecoder>());
}

}  // namespace texcut
