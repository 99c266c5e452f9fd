#include "app/lens_cut.h"

#include "rectify/lens_resampler.h"

namespace texcut {

int CutGeometry::CoarsestScale(std::int32_t width, std::int32_t height,
                               const ScaleMargins& margins) const {
  if (!lens_) return CoarsestSourceScale(homography_, width, height, margins);
  return CoarsestSourceScaleThroughLens(LensMapping(homography_, *lens_), width, height, margins);
}

Rect CutGeometry::Needed(std::int32_t width, std::int32_t height, std::int32_t picture_width,
                         std::int32_t picture_height, int scale) const {
  if (!lens_) {
    return NeededPictureRect(homography_, width, height, picture_width, picture_height, scale);
  }
  return NeededPictureRectThroughLens(LensMapping(homography_, *lens_), width, height,
                                      picture_width, picture_height, scale);
}

bool CutGeometry::Rectify(const RectifySource& source, RectifiedImage& out, RowProgress* progress,
                          StopRequest stop) const {
  if (!lens_) {
    return texcut::Rectify(source, homography_, out, progress, VectorKernels::kFastest, stop,
                           filter_);
  }
  return RectifyThroughLens(source, LensMapping(homography_, *lens_), out, progress,
                            VectorKernels::kFastest, stop, filter_);
}

std::optional<ProjectiveResult> PrepareLens(const ProjectiveJob& job, double picture_width,
                                            double picture_height, const Quad& clicked,
                                            std::optional<LensDistortion>& lens, Quad& pinhole,
                                            ProjectiveResult& result) {
  auto found = FindLens(job.lens, job.input, picture_width, picture_height);
  if (auto* refused = std::get_if<LensRefusal>(&found)) {
    ProjectiveResult failed;
    failed.status = refused->not_found ? ProjectiveStatus::kNoLensProfile : ProjectiveStatus::kBadJob;
    failed.message = refused->message;
    return failed;
  }
  const FoundLens& f = std::get<FoundLens>(found);
  lens.emplace(*f.setting.model, *f.setting.frame);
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
