#include "imaging/jpeg_decoder.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <utility>

#include "imaging/jpeg_source.h"

namespace texcut {

// Everything one picture needs from an accepting probe to the end of decode.
struct JpegState : JpegDecompression {
  // For pictures the library cannot hand over as blue, green, red itself:
  // one scanline from the decompressor's image pool and what turns it into
  // BGR. Both stay null when the library writes straight into the buffer.
  JSAMPARRAY row = nullptr;
  JpegRowConverter convert = nullptr;
};

namespace {

// Reads the header and starts decompression. False on any library error, an
// incomplete header or a picture this decoder cannot turn into BGR rows.
// Holds no object with a destructor: a library error jumps back into it.
bool StartDecompress(JpegState& s, LibraryMessages* messages) {
  InstallJpegErrorManager(s.cinfo, s.error, messages);
  if (setjmp(s.error.recovery) != 0) return false;

  jpeg_create_decompress(&s.cinfo);
  InstallJpegMemorySource(s.cinfo, s.source, s.copy.bytes.data(), s.copy.size);
  if (jpeg_read_header(&s.cinfo, TRUE) != JPEG_HEADER_OK) return false;

  // Colour and greyscale pictures come as blue, green, red straight into the
  // buffer's rows; four-component ones through s.convert.
  if (!ChooseJpegOutput(s.cinfo, JpegPixelLayout::kBgr, &s.convert)) return false;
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
  const JpegRowConverter convert = s.convert;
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
  JpegFileCopy copy;
  if (!ReadJpegFile(file, copy)) return false;
  auto state = std::make_unique<JpegState>();
  state->copy = std::move(copy);
  if (!StartDecompress(*state, messages_)) return false;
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
  if (!complete) ReportShortfall(false, JpegDecodeError(state_->cinfo));
  state_.reset();
  return complete;
}

void JpegDecoder::release() { state_.reset(); }

void RegisterJpegDecoder(DecoderRegistry& registry) {
  if (registry.IsRegistered("JPEG")) return;
  registry.RegisterDecoder(std::make_unique<JpegDecoder>());
}

}  // namespace texcut
