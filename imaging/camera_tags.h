#pragma once

#include <optional>
#include <string>

namespace texcut {

// Which camera and lens took a photo, as its EXIF says: what a lens
// profile is looked up by. Empty strings and no focal length where the
// file says nothing (or is no JPEG).
struct CameraTags {
  std::string make;        // 0x010F Make
  std::string model;       // 0x0110 Model
  std::string lens_model;  // 0xA434 LensModel
  std::optional<double> focal_length;  // 0x920A FocalLength, millimetres
};

// Reads the tags from a JPEG file's EXIF block (libexif), trimmed of the
// spaces and NULs cameras pad them with.
CameraTags ReadCameraTags(const char* path);

}  // namespace texcut
