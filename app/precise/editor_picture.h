#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/precise/picture_pyramid.h"
#include "imaging/decoder_registry.h"
#include "imaging/image_store.h"
#include "imaging/photo_plan.h"

namespace texcut {

// The picture the precise editor shows, loaded as the perspective cut loads
// it (every decoder, an icon drawn over black, turned upright and converted
// to sRGB as its metadata says), so that corners placed on it are the
// corners the cut uses; with its pyramid.
class EditorPicture {
 public:
  // Nothing when the file cannot be read as a picture (or memory is short).
  static std::unique_ptr<EditorPicture> Load(const std::string& path,
                                             const PhotoOptions& photo = {});

  const SourceImage& image() const { return *image_; }
  const PicturePyramid& pyramid() const { return *pyramid_; }
  const std::string& path() const { return path_; }
  // Shown turned upright by its orientation tag rather than as stored.
  bool turned() const { return turned_; }

 private:
  EditorPicture() : store_(registry_) {}

  std::string path_;
  bool turned_ = false;
  DecoderRegistry registry_;
  ImageStore store_;
  std::unique_ptr<SourceImage> flattened_;
  std::unique_ptr<SourceImage> adjusted_;
  SourceHandle image_ = nullptr;
  std::optional<PicturePyramid> pyramid_;
};

}  // namespace texcut
