#include "imaging/jpeg_source.h"

#include <jerror.h>

namespace texcut {

namespace {

[[noreturn]] void JumpToRecoveryPoint(j_common_ptr cinfo) {
  // The message is not printed: a fatal error only makes the load fail.
  std::longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->recovery, 1);
}

// Warnings (level -1) to the sink; trace messages, which the default prints
// only at a raised trace level, nowhere. No exception may pass into the
// library's C frames: without memory for its text, a warning is lost.
void KeepWarning(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  auto* error = reinterpret_cast<JpegErrorManager*>(cinfo->err);
  ++error->pub.num_warnings;
  char text[JMSG_LENGTH_MAX];
  (*error->pub.format_message)(cinfo, text);
  try {
    error->messages->Add("libjpeg", text);
  } catch (...) {
  }
}

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<JpegMemorySource*>(cinfo->src);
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

// a * b / 255, rounded, for a and b in 0..255.
inline std::uint8_t MulDiv255(unsigned a, unsigned b) {
  const unsigned t = a * b + 128;
  return static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
}

// libjpeg hands four-component pictures over as CMYK with the values stored
// inverted (255 = no ink), the way Photoshop writes them and the way other
// readers take every CMYK JPEG; so each channel is simply scaled by K.
template <int kOutBytes>
void InvertedCmykRowToBgr(const JSAMPLE* in, std::uint8_t* out, JDIMENSION width) {
  for (JDIMENSION x = 0; x < width; ++x, in += 4, out += kOutBytes) {
    const unsigned k = in[3];
    out[0] = MulDiv255(in[2], k);
    out[1] = MulDiv255(in[1], k);
    out[2] = MulDiv255(in[0], k);
    if constexpr (kOutBytes == 4) out[3] = 0;
  }
}

}  // namespace

void InstallJpegErrorManager(jpeg_decompress_struct& cinfo, JpegErrorManager& error,
                             LibraryMessages* messages) {
  cinfo.err = jpeg_std_error(&error.pub);
  error.pub.error_exit = JumpToRecoveryPoint;
  error.messages = messages;
  if (messages != nullptr) error.pub.emit_message = KeepWarning;
}

std::string JpegLibraryMessage(jpeg_decompress_struct& cinfo) {
  char text[JMSG_LENGTH_MAX];
  (*cinfo.err->format_message)(reinterpret_cast<j_common_ptr>(&cinfo), text);
  return text;
}

void InstallJpegMemorySource(jpeg_decompress_struct& cinfo, JpegMemorySource& source,
                             const std::uint8_t* data, std::size_t size) {
  source.pub.init_source = InitSource;
  source.pub.fill_input_buffer = FillInputBuffer;
  source.pub.skip_input_data = SkipInputData;
  source.pub.resync_to_restart = jpeg_resync_to_restart;
  source.pub.term_source = TermSource;
  source.pub.next_input_byte = nullptr;
  source.pub.bytes_in_buffer = 0;
  source.data = data;
  source.size = size;
  source.handed_over = false;
  cinfo.src = &source.pub;
}

bool ReadJpegFile(std::FILE* file, JpegFileCopy& copy) {
  if (file == nullptr) return false;
  if (std::fseek(file, 0, SEEK_END) != 0) return false;
  const long length = std::ftell(file);
  if (length < 0 || std::fseek(file, 0, SEEK_SET) != 0) return false;
  if (length < 2) return false;

  // The start-of-image marker is checked before anything is allocated.
  JOCTET soi[2];
  if (std::fread(soi, 1, 2, file) != 2 || soi[0] != 0xFF || soi[1] != 0xD8) return false;

  const auto size = static_cast<std::size_t>(length);
  copy.bytes = PixelMemory::Allocate(size);
  if (!copy.bytes) return false;
  copy.bytes.data()[0] = soi[0];
  copy.bytes.data()[1] = soi[1];
  copy.size = 2 + std::fread(copy.bytes.data() + 2, 1, size - 2, file);
  return true;
}

bool ChooseJpegOutput(jpeg_decompress_struct& cinfo, JpegPixelLayout layout,
                      JpegRowConverter* convert) {
  const J_COLOR_SPACE bgr = layout == JpegPixelLayout::kBgr ? JCS_EXT_BGR : JCS_EXT_BGRX;
  cinfo.dct_method = JDCT_ISLOW;
  switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
      // Three equal samples per pixel, written by the library.
      cinfo.out_color_space = bgr;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      cinfo.out_color_space = JCS_CMYK;  // converted to BGR row by row
      break;
    default:
      // Colour pictures: the library writes blue, green, red in the order the
      // caller wants, straight into its rows, with no copy.
      if (cinfo.out_color_space == JCS_RGB) cinfo.out_color_space = bgr;
      break;
  }
  jpeg_calc_output_dimensions(&cinfo);
  const int bgr_components = layout == JpegPixelLayout::kBgr ? 3 : 4;
  if (cinfo.out_color_space == bgr && cinfo.output_components == bgr_components) {
    *convert = nullptr;
    return true;
  }
  if (cinfo.out_color_space == JCS_CMYK && cinfo.output_components == 4) {
    *convert = layout == JpegPixelLayout::kBgr ? InvertedCmykRowToBgr<3> : InvertedCmykRowToBgr<4>;
    return true;
  }
  return false;  // e.g. two-component files: no meaning for their samples
}

}  // namespace texcut
