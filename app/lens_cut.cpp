/*
 * Routes each step of a cut either through the homography alone or through the homography followed
 * by a lens, with separate red and blue mappings when there is chromatic aberration data.
 * PrepareLens comes first: it finds the lens and moves the clicked corners onto the pinhole
 * picture. CutGeometry then answers which scale and which part of the picture a cut needs, and
 * does the resampling. All three of its methods must choose the same mapping, or the area loaded
 * would not match the pixels read.
 */
#include "app/lens_cut.h"

#include <algorithm>

#include "rectify/lens_resampler.h"

namespace texcut {

int CutGeometry::CoarsestScale(std::int32_t width, std::int32_t height,
                               const ScaleMargins& margins) const {
  if (!lens_) return CoarsestSourceScale(homography_, width, height, margins);
  const LensMapping green(homography_, *lens_);
  int scale = CoarsestSourceScaleThroughLens(green, width, height, margins);
  if (tca_) {
    for (const ChannelShift* shift : {&tca_->red, &tca_->blue}) {
      // The smallest of the three scales wins, so no channel is read from a coarser source than it
      // allows: 4 for green, 2 for red and 4 for blue give 2.
      scale = std::min(scale, CoarsestSourceScaleThroughLens(green.Shifted(*shift), width, height, margins));
    }
  }
  return scale;
}

Rect CutGeometry::Needed(std::int32_t width, std::int32_t height, std::int32_t picture_width,
                         std::int32_t picture_height, int scale) const {
  if (!lens_) {
    return NeededPictureRect(homography_, width, height, picture_width, picture_height, scale);
  }
  const LensMapping green(homography_, *lens_);
  Rect r = NeededPictureRectThroughLens(green, width, height, picture_width, picture_height, scale);
  if (tca_) {
    // Red and blue read a little further in or out than green.
    for (const ChannelShift* shift : {&tca_->red, &tca_->blue}) {
      const Rect c = NeededPictureRectThroughLens(green.Shifted(*shift), width, height,
                                                  picture_width, picture_height, scale);
      // An empty rectangle must not join the union, since its coordinates would stretch the result
      // for nothing. When green is empty, the first non-empty channel replaces it. Otherwise green
      // from 10 to 100 and red from 8 to 102 give 8 to 102.
      if (c.empty()) continue;
      r = r.empty() ? c
                    : Rect{std::min(r.left, c.left), std::min(r.top, c.top),
                           std::max(r.right, c.right), std::max(r.bottom, c.bottom)};
    }
  }
  return r;
}

bool CutGeometry::Rectify(const RectifySource& source, RectifiedImage& out, RowProgress* progress,
                          StopRequest stop) const {
  if (!lens_) {
    // The qualification is needed: inside this class, plain `Rectify` finds the member function
    // and hides the free one.
    return texcut::Rectify(source, homography_, out, progress, VectorKernels::kFastest, stop,
                           filter_);
  }
  if (tca_) {
    return RectifyThroughLensTca(source, LensMapping(homography_, *lens_), *tca_, out, progress,
                                 VectorKernels::kFastest, stop, filter_);
  }
  return RectifyThroughLens(source, LensMapping(homography_, *lens_), out, progress,
                            VectorKernels::kFastest, stop, filter_);
}

// An empty return means success; a value is the failed result to hand on. The lens source must not
// be none, because FindLens then returns a setting without model or frame, and both are
// dereferenced here.
std::optional<ProjectiveResult> PrepareLens(const ProjectiveJob& job, double picture_width,
                                            double picture_height, const Quad& clicked,
                                            std::optional<LensDistortion>& lens,
                                            std::optional<LensTca>& tca, Quad& pinhole,
                                            ProjectiveResult& result) {
  auto found = FindLens(job.lens, job.input, picture_width, picture_height);
  if (auto* refused = std::get_if<LensRefusal>(&found)) {
    ProjectiveResult failed;
    // Only a missing profile gets its own status; missing coefficients or a failed fit count as a
    // bad job.
    failed.status = refused->not_found ? ProjectiveStatus::kNoLensProfile : ProjectiveStatus::kBadJob;
    failed.message = refused->message;
    return failed;
  }
  const FoundLens& f = std::get<FoundLens>(found);
  // `lens` and `tca` are set before the corners are checked, so after a corner failure they may
  // hold values while `pinhole` and `result` are untouched.
  lens.emplace(*f.setting.model, *f.setting.frame);
  if (f.setting.tca) tca.emplace(*f.setting.tca, *f.setting.frame);
  std::string why;
  const auto undistorted = UndistortQuad(*lens, clicked, &why);
  if (!undistorted) {
    ProjectiveResult failed;
    failed.status = ProjectiveStatus::kBadJob;
    failed.message = "invalid corners: " + why;
    return failed;
  }
  pinhole = *undistorted;
  result.lens = f.setting;
  result.line_bows = f.bows;
  return std::nullopt;
}

}  // namespace texcut
