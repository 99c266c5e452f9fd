#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace texcut {

// How a picture file says its colours are meant, as far as the perspective
// mode honours it.
struct ColorDescription {
  // An embedded ICC profile (JPEG APP2, PNG iCCP, TIFF, HEIF colr, WebP
  // ICCP), or the profile of the pixels libjxl gives for a JPEG XL picture;
  // it takes precedence over everything below.
  std::vector<std::uint8_t> icc;
  // PNG's own colour chunks, used when there is no profile: sRGB says the
  // samples are sRGB; gAMA gives the file gamma (0.45455 for 1 / 2.2); cHRM
  // the white point and red, green, blue primaries as x, y pairs.
  bool srgb_chunk = false;
  std::optional<double> file_gamma;
  std::optional<std::array<double, 8>> chromaticities;
  // A HEIF picture's coded colour description (nclx) gives its primaries as
  // chromaticities above and its transfer as sRGB's curve or as a file
  // gamma; an HDR transfer (PQ, HLG) is not converted and says so.
  bool srgb_curve = false;
  bool hdr_transfer = false;

  bool empty() const {
    return icc.empty() && !srgb_chunk && !file_gamma && !chromaticities && !srgb_curve &&
           !hdr_transfer;
  }
};

// What the perspective mode reads from a picture besides its pixels.
struct PhotoMetadata {
  // The EXIF orientation (1 to 8) of a JPEG, PNG (eXIf) or WebP (EXIF
  // chunk): what turns the loaded picture upright. HEIF and JPEG XL pictures
  // come upright from their decoders, so theirs is always 1; for a TIFF it
  // is what libtiff's reader leaves undone (5 or 7 for a transposing tag).
  int orientation = 1;
  ColorDescription color;
};

// Reads the orientation and colour description of a JPEG, PNG, WebP, HEIF,
// JPEG XL or TIFF file from its headers and metadata blocks (never its pixels),
// recognising the format by its content. Whatever cannot be read is left at
// its default: a damaged block never keeps the picture from loading.
PhotoMetadata ReadPhotoMetadata(const char* path);

}  // namespace texcut
