#pragma once

#include <memory>
#include <optional>
#include <string>

#include "imaging/photo_metadata.h"
#include "imaging/source_image.h"

namespace texcut {

// The conversion of a picture's pixels from the colour space its file
// describes into sRGB, through Little CMS 2 with the perceptual intent (for
// the matrix-and-curve profiles of cameras and phones, Display P3 and Adobe
// RGB among them, that is the same as relative colorimetric: such profiles
// carry no perceptual table).
class SrgbConversion {
 public:
  // What the description asks for:
  //  - nothing to do (no description, an sRGB chunk, or a profile that maps
  //    every sample to itself, as the sRGB profiles cameras embed do): empty,
  //    with no `why`;
  //  - a profile that cannot be used (damaged, not an RGB profile, or not a
  //    usable input profile): empty, with *why saying so;
  //  - otherwise the conversion.
  static std::optional<SrgbConversion> For(const ColorDescription& color, std::string* why);

  SrgbConversion(SrgbConversion&&) noexcept;
  SrgbConversion& operator=(SrgbConversion&&) noexcept;
  ~SrgbConversion();

  // Converts an opaque bitmap in place, on both cores.
  void Apply(SourceImage& image) const;

 private:
  struct Transform;  // the lcms2 transform
  explicit SrgbConversion(std::unique_ptr<Transform> transform);
  std::unique_ptr<Transform> transform_;
};

}  // namespace texcut
