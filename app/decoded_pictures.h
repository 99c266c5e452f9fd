#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/picture_region.h"

namespace texcut {

// A JPEG picture decoded whole at the scales its cuts needed, kept for the
// next cuts of the same picture: a caller making several cuts of one
// picture in a row passes the same object to each, and the picture is
// decoded once per scale instead of once per cut. The cuts come out the
// same as without it, as a region holds the pixels the whole scaled picture
// has there. Holds one picture at a time.
class DecodedPictures {
 public:
  struct Picture {
    std::string path;
    PictureRegion region;  // the whole picture at region.scale
    bool complete = true;  // false: the decoder stopped early (damaged file)
    std::string error;     // why it stopped
  };

  // The picture at `path` decoded at `scale`, or nullptr.
  const Picture* Find(const std::string& path, int scale) const;
  // Keeps `picture`, dropping any other picture's scales first.
  const Picture& Keep(Picture picture);

 private:
  std::vector<std::unique_ptr<Picture>> held_;
};

}  // namespace texcut
