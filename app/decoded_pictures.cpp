/*
 * Looks up and stores decoded pictures in one list, where a null `whole` marks an entry decoded at
 * a scale and a set one a picture loaded whole.
 */
#include "app/decoded_pictures.h"

namespace texcut {

const DecodedPictures::Picture* DecodedPictures::Find(const std::string& path, int scale) const {
  for (const auto& p : held_) {
    if (p->path == path && p->whole == nullptr && p->region.scale == scale) return p.get();
  }
  return nullptr;
}

const DecodedPictures::Picture* DecodedPictures::FindWhole(const std::string& path,
                                                          const PhotoOptions& photo) const {
  for (const auto& p : held_) {
    if (p->path == path && p->whole != nullptr && p->photo == photo) return p.get();
  }
  return nullptr;
}

const DecodedPictures::Picture& DecodedPictures::Keep(Picture picture) {
  // Clearing frees the old entries, so pointers from Find for another path dangle afterwards.
  if (!held_.empty() && held_.front()->path != picture.path) held_.clear();
  held_.push_back(std::make_unique<Picture>(std::move(picture)));
  return *held_.back();
}

}  // namespace texcut
