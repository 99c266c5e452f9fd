/*
 * Takes a picture through loading, flattening of icons, the photo plan and the pyramid, moving
 * image_ on to the newest result each time while the members own the images behind it.
 */
#include "app/precise/editor_picture.h"

#include <new>

#include "imaging/modern_decoders.h"

namespace texcut {

std::unique_ptr<EditorPicture> EditorPicture::Load(const std::string& path,
                                                   const PhotoOptions& photo) {
  try {
    std::unique_ptr<EditorPicture> p(new EditorPicture());
    p->path_ = path;
    const PhotoPlan plan = PhotoPlan::For(path.c_str(), photo);
    RegisterAllDecoders(p->registry_);
    p->image_ = p->store_.LoadPicture(1, path.c_str());
    if (p->image_ == nullptr) return nullptr;
    if (p->image_->kind() == SourceKind::kIcon) {
      p->flattened_ = FlattenOverBlack(*p->image_);
      if (!p->flattened_) return nullptr;
      p->image_ = p->flattened_.get();
    }
    p->turned_ = plan.orientation() != 1;
    if (plan.changes_pixels()) {
      p->adjusted_ = plan.Apply(*p->image_);
      if (!p->adjusted_) return nullptr;
      p->image_ = p->adjusted_.get();
    }
    // Built last, so that the pyramid is made from the same final pixels that image() returns.
    p->pyramid_.emplace(*p->image_);
    return p;
  } catch (const std::bad_alloc&) {
    // Leaving the try block has already destroyed the half-built object.
    return nullptr;
  }
}

}  // namespace texcut
