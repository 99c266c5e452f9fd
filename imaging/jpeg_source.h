#pragma once

// What the JPEG decoders share: libjpeg's error manager with a recovery
// point, the in-memory data source, the copy of the file it reads, and the
// choice of output colour space with the CMYK conversion.

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include "base/pixel_memory.h"
#include "imaging/library_messages.h"

namespace texcut {

// libjpeg's error manager with the place to jump back to on a fatal error.
struct JpegErrorManager {
  jpeg_error_mgr pub;  // first, so the library's pointer converts back
  std::jmp_buf recovery;
  LibraryMessages* messages;  // where warnings go; null for standard error
};

// Data source over the in-memory copy of the file.
struct JpegMemorySource {
  jpeg_source_mgr pub;  // first, so the library's pointer converts back
  const JOCTET* data;
  std::size_t size;
  bool handed_over;
  JOCTET end_of_image[2];
};

// Makes `error` the decompressor's error manager, libjpeg's own except that a
// fatal error jumps to error.recovery instead of ending the process (its
// message is not printed; JpegLibraryMessage still gives it). Every warning
// goes to `messages` when given; else the library prints the first one on
// standard error, as it does by default.
void InstallJpegErrorManager(jpeg_decompress_struct& cinfo, JpegErrorManager& error,
                             LibraryMessages* messages = nullptr);

// The library's text for the last error or warning.
std::string JpegLibraryMessage(jpeg_decompress_struct& cinfo);
// Why a decode the library ended early stopped, in its words.
inline std::string JpegDecodeError(jpeg_decompress_struct& cinfo) {
  return "JPEG data stopped the decode: " + JpegLibraryMessage(cinfo);
}

// Makes `source` the decompressor's data source over data[0, size). When the
// data runs out the library gets a warning and an end-of-image marker, so a
// truncated file decodes as far as it goes and nothing past `size` is read.
void InstallJpegMemorySource(jpeg_decompress_struct& cinfo, JpegMemorySource& source,
                             const std::uint8_t* data, std::size_t size);

// The whole of a file, for the memory source.
struct JpegFileCopy {
  PixelMemory bytes;
  std::size_t size = 0;  // what was really read, whatever the length said
};

// A decompressor with its error manager, its data source and the copy of the
// file that source reads. One destructor tears the decompressor down on every
// path, including after a jump out of the library.
struct JpegDecompression {
  JpegDecompression() = default;
  JpegDecompression(const JpegDecompression&) = delete;
  JpegDecompression& operator=(const JpegDecompression&) = delete;
  ~JpegDecompression() {
    // A null memory manager means the decompressor was never created (or its
    // creation failed before it had anything to release).
    if (cinfo.mem != nullptr) jpeg_destroy_decompress(&cinfo);
  }

  JpegErrorManager error{};
  JpegMemorySource source{};
  jpeg_decompress_struct cinfo{};
  JpegFileCopy copy;  // the whole file, for `source`
};

// Reads a file from its start, positioned at offset 0, when it begins with
// the start-of-image marker; other files cost two bytes of reading. A photo's
// copy gets a mapping of its own in huge pages: read into fresh small pages
// it would cost thousands of page faults.
bool ReadJpegFile(std::FILE* file, JpegFileCopy& copy);

// Turns `width` decoded samples into pixels.
using JpegRowConverter = void (*)(const JSAMPLE* in, std::uint8_t* out, JDIMENSION width);

// How the decoders want their pixels: blue, green, red bytes, with a fourth
// byte of 0 for kBgr0 (a little-endian 0x00RRGGBB word).
enum class JpegPixelLayout { kBgr, kBgr0 };

// Chooses the integer IDCT and the output colour space for the picture whose
// header has been read (and whose scaling has been set), and works out the
// output size. *convert is left null when the library writes `layout`'s
// blue, green, red straight into the rows (with an undefined fourth byte for
// kBgr0); else the rows come as CMYK samples (4 bytes a pixel) for *convert.
// False for pictures with no colour meaning, e.g. two components.
bool ChooseJpegOutput(jpeg_decompress_struct& cinfo, JpegPixelLayout layout,
                      JpegRowConverter* convert);

}  // namespace texcut
