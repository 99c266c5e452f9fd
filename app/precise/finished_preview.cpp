/*
 * Makes the preview of a texture with its finishing steps, and lays it out for showing.
 * RenderFinishedPreview picks a side long enough for the steps, renders the cut at it, scales the
 * options to the image it got and finishes that. ShowPreviewAs takes a texture and repeats it if
 * tiling is to be judged.
 */
#include "app/precise/finished_preview.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "finish/even_light.h"
#include "finish/tiling.h"

namespace texcut {

FinishOptions PreviewFinishing(const FinishOptions& finish, OutputSize output, OutputSize preview) {
  FinishOptions shrunk = finish;
  if (finish.light_scale > 0) {
    // A scale of 200 for a 2048 x 1024 output shown at 320 x 160 becomes 200 * 320 / 2048 = 31.25,
    // rounded to 31 and then held within the allowed range. A scale of 0 or less is passed on
    // untouched.
    const double s = static_cast<double>(std::max(preview.width, preview.height)) /
                     std::max(output.width, output.height);
    shrunk.light_scale = std::clamp(static_cast<std::int32_t>(std::lround(finish.light_scale * s)),
                                    kMinLightScale, kMaxLightScale);
  }
  return shrunk;
}

std::int32_t FinishingPreviewSide(const FinishOptions& finish, OutputSize output,
                                  std::int32_t max_side) {
  std::int32_t least = 1;
  if (finish.light != LightMode::kAsShot) least = std::max(least, kMinLightSide);
  if (finish.tile) least = std::max(least, kTileMinSide);
  const std::int32_t longer = std::max(output.width, output.height);
  const std::int32_t shorter = std::max(1, std::min(output.width, output.height));
  // The longer side at which the shorter one still reaches `least`, rounded up. Were `least` 16, a
  // 2048 x 256 output would need 16 * 2048 / 256 = 128.
  const auto wanted = static_cast<std::int32_t>(
      std::ceil(static_cast<double>(least) * longer / shorter));
  return std::min(longer, std::max(max_side, wanted));
}

std::optional<RectifiedImage> RenderFinishedPreview(const PicturePyramid& pyramid,
                                                    const PreviewRequest& request,
                                                    const FinishOptions& finish) {
  if (!request.exact || !finish.any()) return RenderPreview(pyramid, request);
  PreviewRequest cut = request;
  cut.max_side = FinishingPreviewSide(finish, request.output, request.max_side);
  auto image = RenderPreview(pyramid, cut);
  if (!image) return std::nullopt;
  // Scaled by the size of the image that was rendered, which need not equal the side asked for.
  const FinishOptions shrunk =
      PreviewFinishing(finish, request.output, {image->width(), image->height()});
  // The plan has refused an output too small for the steps; a preview
  // still too small shows as none rather than wrong.
  if (CheckFinishing(shrunk, image->width(), image->height())) return std::nullopt;
  return FinishImage(*image, shrunk);
}

std::optional<ShownPreview> ShowPreviewAs(const RectifiedImage& texture, bool tiled, bool seams) {
  const int copies = tiled ? kPreviewCopies : 1;
  const std::int32_t w = texture.width(), h = texture.height();
  auto image = RectifiedImage::Create(w * copies, h * copies);
  if (!image) return std::nullopt;
  for (std::int32_t y = 0; y < h * copies; ++y) {
    // The modulo starts the texture again after its last row; the inner loop sets the copies of
    // that row side by side.
    const std::uint32_t* from = texture.row(y % h);
    std::uint32_t* to = image->row(y);
    for (int k = 0; k < copies; ++k) std::memcpy(to + k * w, from, sizeof(std::uint32_t) * w);
  }
  ShownPreview shown{std::move(*image), copies, {}};
  if (tiled && seams) {
    // Only the inner wraps are marked: with three copies of a 100 pixel wide texture, the vertical
    // ones are at 100 and 200.
    for (int k = 1; k < copies; ++k) {
      shown.seams.push_back({true, k * w});
      shown.seams.push_back({false, k * h});
    }
  }
  return shown;
}

}  // namespace texcut
