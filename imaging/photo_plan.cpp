/*
 * Works out from a picture's metadata which turn and colour conversion it needs, then applies both
 * to a copy of the loaded pixels.
 */
#include "imaging/photo_plan.h"

#include <cstring>

#include "imaging/orientation.h"
#include "imaging/photo_metadata.h"

namespace texcut {

PhotoPlan PhotoPlan::For(const char* path, const PhotoOptions& options) {
  PhotoPlan plan;
  // With both options off the metadata is not read, and the default plan changes nothing.
  if (!options.orient && !options.convert_colour) return plan;
  const PhotoMetadata meta = ReadPhotoMetadata(path);
  if (options.orient) plan.orientation_ = meta.orientation;
  if (options.convert_colour) {
    std::string why;
    plan.conversion_ = SrgbConversion::For(meta.color, &why);
    // An empty reason also covers pictures that need no conversion, so those give no warning.
    if (!why.empty()) plan.colour_warning_ = "colours kept as stored: " + why;
  }
  return plan;
}

std::pair<std::int32_t, std::int32_t> PhotoPlan::UprightSize(std::int32_t width,
                                                            std::int32_t height) const {
  return OrientedSize(width, height, orientation_);
}

std::unique_ptr<SourceImage> PhotoPlan::Apply(const SourceImage& loaded) const {
  std::unique_ptr<SourceImage> result;
  if (orientation_ != 1) {
    result = Reorient(loaded, orientation_);
  } else {
    // The conversion works in place and `loaded` is const, so even an unturned picture needs its
    // own copy.
    result = SourceImage::Create(loaded.kind(), loaded.width(), loaded.height());
    if (result) {
      std::memcpy(result->pixels(), loaded.pixels(),
                  static_cast<std::size_t>(loaded.width()) * loaded.height() * 4);
    }
  }
  if (result && conversion_) conversion_->Apply(*result);
  return result;
}

}  // namespace texcut
