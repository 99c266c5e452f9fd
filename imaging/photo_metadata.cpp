#include "imaging/photo_metadata.h"

#include <jxl/decode.h>
#include <jxl/decode_cxx.h>
#include <libheif/heif.h>
#include <png.h>
#include <tiffio.h>
#include <webp/demux.h>

#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "base/regular_file.h"
#include "imaging/exif_orientation.h"
#include "imaging/jpeg_source.h"
#include "imaging/whole_file.h"

namespace texcut {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// ---- JPEG: APP1 (EXIF) and APP2 (ICC, in numbered pieces) ------------------

// The header alone, read through the stream: libjpeg stops at the first scan.
// Reading the markers happens after a setjmp; nothing here needs a destructor
// between it and the library calls.
void ReadJpeg(std::FILE* file, PhotoMetadata& meta) {
  JpegErrorManager error{};
  jpeg_decompress_struct cinfo{};
  struct Destroy {
    jpeg_decompress_struct* c;
    ~Destroy() {
      if (c->mem != nullptr) jpeg_destroy_decompress(c);
    }
  } destroy{&cinfo};
  // Not said: the decode reads the same header and says what the library
  // finds there, once.
  LibraryMessages unsaid;
  InstallJpegErrorManager(cinfo, error, &unsaid);
  if (setjmp(error.recovery)) return;
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, file);
  jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
  jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) return;
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m != nullptr; m = m->next) {
    if (m->marker == JPEG_APP0 + 1 && m->data_length > 6 && std::memcmp(m->data, "Exif\0", 6) == 0) {
      meta.orientation = ExifOrientation(m->data, m->data_length);
      break;
    }
  }
  // Only a three-component picture's profile applies to the RGB it decodes
  // to; a CMYK or grey profile would not.
  if (cinfo.num_components != 3) return;
  JOCTET* icc = nullptr;
  unsigned int icc_size = 0;
  if (jpeg_read_icc_profile(&cinfo, &icc, &icc_size) && icc != nullptr) {
    meta.color.icc.assign(icc, icc + icc_size);
  }
  std::free(icc);
}

// ---- PNG: iCCP, sRGB, gAMA, cHRM, eXIf --------------------------------------

struct PngHandles {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngHandles() {
    if (png != nullptr) png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
  }
};

void PngQuiet(png_structp, png_const_charp) {}
void PngFail(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// After setjmp, only plain data is touched.
void ReadPngChunks(png_structp png, png_infop info, std::FILE* file, PhotoMetadata& meta) {
  if (setjmp(png_jmpbuf(png))) return;
  png_init_io(png, file);
  png_read_info(png, info);
  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 profile_size = 0;
  const png_byte type = png_get_color_type(png, info);
  const bool colour = (type & PNG_COLOR_MASK_COLOR) != 0;
  if (colour && png_get_iCCP(png, info, &name, &compression, &profile, &profile_size) != 0 &&
      profile != nullptr) {
    meta.color.icc.assign(profile, profile + profile_size);
  }
  int intent = 0;
  meta.color.srgb_chunk = png_get_sRGB(png, info, &intent) != 0;
  double gamma = 0;
  if (png_get_gAMA(png, info, &gamma) != 0 && gamma > 0) meta.color.file_gamma = gamma;
  std::array<double, 8> c{};
  if (colour &&
      png_get_cHRM(png, info, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7]) != 0) {
    meta.color.chromaticities = c;
  }
  // An eXIf before the image data; one after it is found by FindLateExif.
  png_uint_32 exif_size = 0;
  png_bytep exif = nullptr;
  if (png_get_eXIf_1(png, info, &exif_size, &exif) != 0 && exif != nullptr) {
    meta.orientation = ExifOrientation(exif, exif_size);
  }
}

// An eXIf chunk after the image data, where exiftool and others put it:
// found by walking the chunk headers from the signature on, seeking over
// each chunk's data rather than reading it.
void FindLateExif(std::FILE* file, PhotoMetadata& meta) {
  constexpr std::uint32_t kMaxExif = 1u << 20;
  if (std::fseek(file, 8, SEEK_SET) != 0) return;
  for (;;) {
    std::uint8_t head[8];
    if (std::fread(head, 1, sizeof head, file) != sizeof head) return;
    const std::uint32_t length = std::uint32_t{head[0]} << 24 | std::uint32_t{head[1]} << 16 |
                                 std::uint32_t{head[2]} << 8 | head[3];
    if (length > 0x7FFFFFFFu || std::memcmp(head + 4, "IEND", 4) == 0) return;
    if (std::memcmp(head + 4, "eXIf", 4) == 0) {
      if (length > kMaxExif) return;
      std::vector<std::uint8_t> exif(length);
      if (std::fread(exif.data(), 1, length, file) != length) return;
      meta.orientation = ExifOrientation(exif.data(), exif.size());
      return;
    }
    // The chunk's data and its checksum.
    if (fseeko(file, static_cast<off_t>(length) + 4, SEEK_CUR) != 0) return;
  }
}

void ReadPng(std::FILE* file, PhotoMetadata& meta) {
  PngHandles h;
  h.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFail, PngQuiet);
  if (h.png == nullptr) return;
  h.info = png_create_info_struct(h.png);
  if (h.info == nullptr) return;
  // Only the chunks read here are handled; every other ancillary chunk is
  // skipped unread, as the PNG decoder does, since libpng would otherwise
  // allocate (and clear) whatever a text or calibration chunk declares, up
  // to 1 GiB for a file of 57 bytes (found by fuzz_exif). No chunk read may
  // claim more than a profile's worth of memory either.
  png_set_keep_unknown_chunks(h.png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  static constexpr png_byte kWanted[] = "iCCP\0sRGB\0gAMA\0cHRM\0eXIf";
  png_set_keep_unknown_chunks(h.png, PNG_HANDLE_CHUNK_AS_DEFAULT, kWanted, 5);
  png_set_chunk_malloc_max(h.png, std::size_t{16} << 20);
  ReadPngChunks(h.png, h.info, file, meta);
  if (!png_get_valid(h.png, h.info, PNG_INFO_eXIf)) FindLateExif(file, meta);
}

// ---- WebP: ICCP and EXIF chunks ---------------------------------------------

void ReadWebp(std::FILE* file, PhotoMetadata& meta) {
  const WholeFile bytes = ReadWholeFile(file);
  if (!bytes) return;
  const WebPData data{bytes.data.get(), bytes.size};
  struct DemuxDelete {
    void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
  };
  const std::unique_ptr<WebPDemuxer, DemuxDelete> demux(WebPDemux(&data));
  if (!demux) return;
  const std::uint32_t flags = WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS);
  WebPChunkIterator chunk;
  if ((flags & EXIF_FLAG) != 0 && WebPDemuxGetChunk(demux.get(), "EXIF", 1, &chunk)) {
    meta.orientation = ExifOrientation(chunk.chunk.bytes, chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
  }
  if ((flags & ICCP_FLAG) != 0 && WebPDemuxGetChunk(demux.get(), "ICCP", 1, &chunk)) {
    meta.color.icc.assign(chunk.chunk.bytes, chunk.chunk.bytes + chunk.chunk.size);
    WebPDemuxReleaseChunkIterator(&chunk);
  }
}

// ---- HEIF: the primary image's ICC profile -----------------------------------

// The primaries and transfer of a coded colour description (nclx). The SDR
// transfers of video (BT.709, BT.601, BT.2020) are taken as sRGB's curve, as
// browsers and libavif's own converters show them.
void ReadNclx(const heif_image_handle* handle, ColorDescription& color) {
  heif_color_profile_nclx* nclx = nullptr;
  if (heif_image_handle_get_nclx_color_profile(handle, &nclx).code != heif_error_Ok ||
      nclx == nullptr) {
    return;
  }
  const std::array<double, 8> c{nclx->color_primary_white_x, nclx->color_primary_white_y,
                                nclx->color_primary_red_x,   nclx->color_primary_red_y,
                                nclx->color_primary_green_x, nclx->color_primary_green_y,
                                nclx->color_primary_blue_x,  nclx->color_primary_blue_y};
  bool usable = true;
  for (const double v : c) usable &= v > 0 && v < 1;
  if (usable) color.chromaticities = c;
  switch (nclx->transfer_characteristics) {
    case heif_transfer_characteristic_ITU_R_BT_470_6_System_M: color.file_gamma = 1 / 2.2; break;
    case heif_transfer_characteristic_ITU_R_BT_470_6_System_B_G: color.file_gamma = 1 / 2.8; break;
    case heif_transfer_characteristic_linear: color.file_gamma = 1.0; break;
    case heif_transfer_characteristic_ITU_R_BT_2100_0_PQ:
    case heif_transfer_characteristic_ITU_R_BT_2100_0_HLG: color.hdr_transfer = true; break;
    default: color.srgb_curve = true; break;
  }
  heif_nclx_color_profile_free(nclx);
}

void ReadHeif(std::FILE* file, PhotoMetadata& meta) {
  const WholeFile bytes = ReadWholeFile(file);
  if (!bytes) return;
  struct ContextFree {
    void operator()(heif_context* c) const { heif_context_free(c); }
  };
  struct HandleRelease {
    void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
  };
  const std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
  if (!context || heif_context_read_from_memory_without_copy(context.get(), bytes.data.get(),
                                                             bytes.size, nullptr)
                          .code != heif_error_Ok) {
    return;
  }
  heif_image_handle* raw = nullptr;
  if (heif_context_get_primary_image_handle(context.get(), &raw).code != heif_error_Ok) return;
  const std::unique_ptr<heif_image_handle, HandleRelease> handle(raw);
  const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle.get());
  if (type == heif_color_profile_type_nclx) {
    ReadNclx(handle.get(), meta.color);
    return;
  }
  if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC) return;
  const std::size_t size = heif_image_handle_get_raw_color_profile_size(handle.get());
  if (size == 0 || size > kMaxWholeFileBytes) return;
  std::vector<std::uint8_t> icc(size);
  if (heif_image_handle_get_raw_color_profile(handle.get(), icc.data()).code == heif_error_Ok) {
    meta.color.icc = std::move(icc);
  }
}

// ---- JPEG XL: the profile of the pixels the decoder gives ---------------------

// libjxl hands out pixels in the colour space their profile (the "data"
// profile) describes: the original one, or one near it for XYB-coded
// pictures. Only the header is read.
void ReadJxl(std::FILE* file, PhotoMetadata& meta) {
  const WholeFile bytes = ReadWholeFile(file);
  if (!bytes) return;
  const JxlDecoderPtr decoder = JxlDecoderMake(nullptr);
  if (!decoder) return;
  JxlDecoderStruct* d = decoder.get();
  if (JxlDecoderSubscribeEvents(d, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING) != JXL_DEC_SUCCESS ||
      JxlDecoderSetInput(d, bytes.data.get(), bytes.size) != JXL_DEC_SUCCESS) {
    return;
  }
  JxlDecoderCloseInput(d);
  bool colour = false;
  for (;;) {
    const JxlDecoderStatus status = JxlDecoderProcessInput(d);
    if (status == JXL_DEC_BASIC_INFO) {
      JxlBasicInfo info;
      if (JxlDecoderGetBasicInfo(d, &info) != JXL_DEC_SUCCESS) return;
      colour = info.num_color_channels == 3;
    } else if (status == JXL_DEC_COLOR_ENCODING) {
      break;
    } else {
      return;
    }
  }
  if (!colour) return;
  std::size_t size = 0;
  if (JxlDecoderGetICCProfileSize(d, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) !=
          JXL_DEC_SUCCESS ||
      size == 0 || size > kMaxWholeFileBytes) {
    return;
  }
  std::vector<std::uint8_t> icc(size);
  if (JxlDecoderGetColorAsICCProfile(d, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, icc.data(), size) ==
      JXL_DEC_SUCCESS) {
    meta.color.icc = std::move(icc);
  }
}

// ---- TIFF: the ICC profile and what the orientation tag leaves to do -----------

int DiscardTiffMessage(TIFF*, void*, const char*, const char*, va_list) { return 1; }

void ReadTiff(const char* path, PhotoMetadata& meta) {
  struct OptionsFree {
    void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
  };
  struct TiffClose {
    void operator()(TIFF* t) const { TIFFClose(t); }
  };
  const std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
  if (!options) return;
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), DiscardTiffMessage, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), DiscardTiffMessage, nullptr);
  const std::unique_ptr<TIFF, TiffClose> tiff(TIFFOpenExt(path, "r", options.get()));
  if (!tiff) return;
  // libtiff's RGBA reader, which loads the picture, turns it by the
  // orientation tag itself except for the transposing values 5 to 8, for
  // which it applies their untransposed kin (1 to 4): what is left to do is
  // a transpose (5) or a transverse (7).
  std::uint16_t orientation = ORIENTATION_TOPLEFT;
  if (TIFFGetField(tiff.get(), TIFFTAG_ORIENTATION, &orientation) != 0) {
    static constexpr int kLeft[9] = {1, 1, 1, 1, 1, 5, 7, 5, 7};
    meta.orientation = orientation <= 8 ? kLeft[orientation] : 1;
  }
  std::uint16_t samples = 0;
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
  std::uint16_t photometric = 0;
  if (TIFFGetField(tiff.get(), TIFFTAG_PHOTOMETRIC, &photometric) == 0 ||
      photometric != PHOTOMETRIC_RGB || samples < 3) {
    return;
  }
  std::uint32_t size = 0;
  void* data = nullptr;
  if (TIFFGetField(tiff.get(), TIFFTAG_ICCPROFILE, &size, &data) != 0 && data != nullptr &&
      size > 0) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    meta.color.icc.assign(p, p + size);
  }
}

}  // namespace

PhotoMetadata ReadPhotoMetadata(const char* path) {
  PhotoMetadata meta;
  if (path == nullptr) return meta;
  const File file(RegularFile::Open(path).ReleaseToStdio());
  if (!file) return meta;
  std::uint8_t head[12] = {};
  const std::size_t got = std::fread(head, 1, sizeof head, file.get());
  if (std::fseek(file.get(), 0, SEEK_SET) != 0) return meta;
  if (got >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) {
    ReadJpeg(file.get(), meta);
  } else if (got >= 8 && png_sig_cmp(head, 0, 8) == 0) {
    ReadPng(file.get(), meta);
  } else if (got >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0) {
    ReadWebp(file.get(), meta);
  } else if (got >= 12 && heif_check_filetype(head, 12) != heif_filetype_no) {
    ReadHeif(file.get(), meta);
  } else if (const JxlSignature jxl = JxlSignatureCheck(head, got);
             jxl == JXL_SIG_CODESTREAM || jxl == JXL_SIG_CONTAINER) {
    ReadJxl(file.get(), meta);
  } else if (const JxlSignature jxl = JxlSignatureCheck(head, got);
             jxl == JXL_SIG_CODESTREAM || jxl == JXL_SIG_CONTAINER) {
    ReadJxl(file.get(), meta);
  } else if (got >= 4 && (std::memcmp(head, "II*\0", 4) == 0 || std::memcmp(head, "MM\0*", 4) == 0)) {
    ReadTiff(path, meta);
  }
  return meta;
}

}  // namespace texcut
