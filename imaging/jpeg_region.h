#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/row_progress.h"
#include "base/stop_request.h"
#include "imaging/library_messages.h"
#include "imaging/picture_region.h"
#include "base/geometry.h"

namespace texcut {

struct JpegInfo {
  std::int32_t width = 0;
  std::int32_t height = 0;
  int components = 0;  // 1 greyscale, 3 colour, 4 CMYK or YCCK
};

// The size and components of a JPEG file, from its header alone (read in
// small pieces, not the whole file). Nothing when the file is not a JPEG,
// its header is bad, or it is a picture the decoders refuse on the header's
// word (no colour meaning, more than kMaxPicturePixels pixels).
std::optional<JpegInfo> ReadJpegInfo(const char* path);

struct JpegRegionState;  // the libjpeg state, kept out of this header

// Decodes the part of a JPEG file that covers a rectangle of the picture, at
// 1/1, 1/2, 1/4 or 1/8 of its resolution, through libjpeg's scaled IDCT:
// rows above it are skipped, columns beside it cropped, and reading stops
// after its last row. Pixels are the same as the whole picture decoded at
// that scale would have there. In two steps, so that another thread can work
// on the region's rows while later ones are decoded:
//
//   JpegRegionDecoder decoder;
//   if (decoder.Open(path, 2, needed, &error)) {
//     // hand decoder.region() to a thread that waits on `progress`
//     decoder.Decode(&progress, &error);
//   }
class JpegRegionDecoder {
 public:
  JpegRegionDecoder();
  ~JpegRegionDecoder();
  JpegRegionDecoder(const JpegRegionDecoder&) = delete;
  JpegRegionDecoder& operator=(const JpegRegionDecoder&) = delete;

  // Reads the file and its header and sets up region(): its place, and its
  // pixels, black until decoded. `needed` is in picture pixels at full
  // scale, clipped to the picture; the region is the scaled picture's pixels
  // that cover it. False (with *error saying why, when given) for a file
  // that is no JPEG this program decodes, a scale other than 1, 2, 4 or 8,
  // nothing needed, or pixels that cannot be had.
  bool Open(const char* path, int scale, Rect needed, std::string* error);

  // What Open set up; its pixels fill as Decode goes.
  const PictureRegion& region() const { return region_; }

  // Decodes the region's rows top to bottom, publishing the rows done to
  // `progress` (when given) every few rows and finishing it at the end,
  // whatever happens. A truncated file decodes as far as its data goes (the
  // library makes up the rest, as for the whole picture). True when every
  // row was decoded; false when the library stopped on an error, with the
  // rows before it kept, the rest black, and *error saying why.
  bool Decode(RowProgress* progress, std::string* error);

  // Brings the region's memory in on the pool's workers, to be called while
  // Decode runs on a thread of its own: the decoder is the cut's critical
  // path, and fresh pages it touched first cost it half its time in faults.
  // The pixels are not changed.
  void PrefaultOnWorkers();

  // A request the decode looks at every few rows, ending as at an error
  // ("stopped") when it is set.
  void set_stop(StopRequest stop) { stop_ = stop; }
  // Where the library's warnings go instead of standard error (see
  // ImageDecoder::set_messages); set before Open, outliving Decode.
  void set_messages(LibraryMessages* messages) { messages_ = messages; }

  // Region rows fully written so far.
  std::int32_t rows_done() const;

  // Hands the region over; the decoder is done with the picture.
  PictureRegion Take();

 private:
  std::unique_ptr<JpegRegionState> state_;
  PictureRegion region_;
  StopRequest stop_;
  LibraryMessages* messages_ = nullptr;
};

// Open and Decode in one go. Nothing (with *error saying why) when Open
// fails or the library stopped before the first row; a region whose decode
// stopped later is returned with the rows made before the stop and *error
// saying why. `progress`, when given, is finished whatever happens.
std::optional<PictureRegion> DecodeJpegRegion(const char* path, int scale, Rect needed,
                                              RowProgress* progress, std::string* error);

}  // namespace texcut
