#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/photo_plan.h"
#include "imaging/picture_region.h"

namespace texcut {

// A picture decoded whole, kept for the next cuts of the same picture: a
// caller making several cuts of one picture in a row passes the same object
// to each, and the picture is decoded once (a JPEG read in part: once per
// scale) instead of once per cut. The cuts come out the same as without it,
// as a region holds the pixels the whole scaled picture has there. Holds
// one picture at a time.
class DecodedPictures {
 public:
  struct Picture {
    std::string path;
    // A JPEG as stored, decoded at region.scale (1, 2, 4 or 8)...
    PictureRegion region;
    bool complete = true;  // false: the decoder stopped early (damaged file)
    std::string error;     // why it stopped
    std::string said;      // what the libraries said while decoding it
    // ...or the picture loaded whole, upright and converted as `photo`
    // says (region.scale is then 0): its pixels, kept alive by `owner`.
    std::shared_ptr<const void> owner;
    const SourceImage* whole = nullptr;
    PhotoOptions photo;
  };

  // The JPEG at `path` decoded at `scale`, or nullptr.
  const Picture* Find(const std::string& path, int scale) const;
  // The picture at `path` loaded whole with `photo`, or nullptr.
  const Picture* FindWhole(const std::string& path, const PhotoOptions& photo) const;
  // Keeps `picture`, dropping any other picture's scales first.
  const Picture& Keep(Picture picture);

 private:
  std::vector<std::unique_ptr<Picture>> held_;
};

}  // namespace texcut
