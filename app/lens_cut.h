#pragma once

#include <optional>
#include <string>

#include "app/projective_extraction.h"
#include "rectify/homography.h"
#include "rectify/lens_model.h"
#include "rectify/lens_tca.h"
#include "rectify/resampler.h"

namespace texcut {

// The mapping of one cut from its output to the picture: the homography,
// and after it the lens when there is one. Without a lens each call is the
// perspective cut's own.
class CutGeometry {
 public:
  // `tca` (red's and blue's shifts from green) only with a lens.
  CutGeometry(const Homography& homography, const std::optional<LensDistortion>& lens,
              ResampleFilter filter = kDefaultResampleFilter,
              const std::optional<LensTca>& tca = std::nullopt)
      : homography_(homography), lens_(lens), filter_(filter), tca_(lens ? tca : std::nullopt) {}

  int CoarsestScale(std::int32_t width, std::int32_t height, const ScaleMargins& margins) const;
  Rect Needed(std::int32_t width, std::int32_t height, std::int32_t picture_width,
              std::int32_t picture_height, int scale) const;
  bool Rectify(const RectifySource& source, RectifiedImage& out, RowProgress* progress,
               StopRequest stop) const;

 private:
  Homography homography_;
  std::optional<LensDistortion> lens_;
  ResampleFilter filter_;
  std::optional<LensTca> tca_;
};

// The lens of `job` found for a picture_width x picture_height picture and
// the clicked corners taken through it onto the pinhole camera's picture:
// `lens`, `tca` (when the lens has chromatic aberration data) and `pinhole` set and `result` told which lens was used; or the
// failed result (a corner outside the model's domain names the corner).
std::optional<ProjectiveResult> PrepareLens(const ProjectiveJob& job, double picture_width,
                                            double picture_height, const Quad& clicked,
                                            std::optional<LensDistortion>& lens,
                                            std::optional<LensTca>& tca, Quad& pinhole,
                                            ProjectiveResult& result);

}  // namespace texcut
