#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "app/precise/preview.h"
#include "finish/finishing.h"

namespace texcut {

// The tiled preview repeats the texture this many times each way: enough
// for a copy to have neighbours on every side.
inline constexpr int kPreviewCopies = 3;

// The longest side the finished preview is made at: on a HiDPI monitor,
// finishing at its device pixels would take four times as long, past what
// a release of a corner may wait for (200 ms); it is shown enlarged instead.
inline constexpr std::int32_t kFinishedPreviewSide = 320;

// The finishing steps as they apply to the texture at the preview's size: a
// light scale given in output pixels shrinks with it (the default one is
// already a share of the size).
FinishOptions PreviewFinishing(const FinishOptions& finish, OutputSize output, OutputSize preview);

// The longest side the exact preview is cut at so that the finishing steps
// fit its shorter side: `max_side`, or more for a long thin output (never
// more than the output's own).
std::int32_t FinishingPreviewSide(const FinishOptions& finish, OutputSize output,
                                  std::int32_t max_side);

// The exact preview with the finishing steps applied at the preview's size;
// RenderPreview's result when there are none or the preview is not exact.
// Runs on the preview worker's thread.
std::optional<RectifiedImage> RenderFinishedPreview(const PicturePyramid& pyramid,
                                                    const PreviewRequest& request,
                                                    const FinishOptions& finish);

// A wrap between two copies in the tiled preview: the line between pixels
// at - 1 and at, down (vertical) or across the whole preview.
struct SeamLine {
  bool vertical = true;
  std::int32_t at = 0;
  friend bool operator==(const SeamLine&, const SeamLine&) = default;
};

// What the preview shows of a texture: itself, or kPreviewCopies x
// kPreviewCopies copies of it with the wraps between them to mark.
struct ShownPreview {
  RectifiedImage image;
  int copies = 1;
  std::vector<SeamLine> seams;  // empty unless asked for
};
std::optional<ShownPreview> ShowPreviewAs(const RectifiedImage& texture, bool tiled,
                                          bool seams);

}  // namespace texcut
