#pragma once

#include <cstdint>
#include <optional>

#include "app/precise/output_settings.h"
#include "app/precise/picture_pyramid.h"
#include "rectify/lens_model.h"
#include "rectify/rectified_image.h"

namespace texcut {

struct PreviewRequest {
  Quad corners;
  Mapping mapping = Mapping::kProjective;
  OutputSize output{256, 256};
  std::int32_t max_side = 256;  // the preview fits in max_side x max_side pixels
  bool exact = false;
  // The lens the cut goes through (projective only): the corners are where
  // they were clicked, in the picture it bent, as the saved cut takes them.
  std::optional<LensDistortion> lens = std::nullopt;
  // The cut's footprint filter, which the exact preview takes too.
  ResampleFilter filter = kDefaultResampleFilter;
};

// The preview's size: the output's, shrunk to fit max_side (never enlarged),
// keeping its width : height.
OutputSize PreviewSize(OutputSize output, std::int32_t max_side);

// The texture at preview size. Fast (`exact` false): one bilinear sample per
// pixel from the pyramid level nearest the pixel's footprint, for frames
// while a corner moves. Exact, projective: the rectifier's own filter on the
// finest level that still gives two pixels per preview pixel everywhere,
// i.e. the saved texture as the preview's size shows it. Through a lens both
// map each pixel through the homography and then the lens, the exact one
// by the cut's own tiles. The classic mapping's
// two triangles are always sampled the fast way. Nothing when the corners
// give no mapping or memory is short.
std::optional<RectifiedImage> RenderPreview(const PicturePyramid& pyramid,
                                            const PreviewRequest& request);

}  // namespace texcut
