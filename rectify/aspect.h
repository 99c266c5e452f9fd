#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "rectify/quad.h"

namespace texcut {

struct AspectEstimate {
  double aspect = 1;                   // the surface's true width : height
  bool fell_back = false;              // the camera model could not be trusted
  std::string reason;                  // when fell_back: why, one short phrase for users
  std::optional<double> focal_length;  // pixels, when estimated
};

// The true width : height of the rectangle whose picture is `quad`, in a
// picture_width x picture_height photo.
//
// The camera is taken as a pinhole with its principal point at the picture's
// centre, square pixels and no skew. The focal length comes from the two
// vanishing points of the quad's opposite sides, and the aspect from the
// sides brought back through that camera (Zhang and He, "Whiteboard scanning
// and image enhancement", 2007).
//
// That model is used only where it beats the plain ratio of mean side
// lengths, (|P1P2| + |P4P3|) / (|P1P4| + |P2P3|), for corners marked to
// within half a pixel either way. Elsewhere `fell_back` is set, `aspect` is
// that ratio (1 when the ratio means nothing, as for corners that are not
// finite or coincide) and `reason` says why:
//  - the corners are unusable: not finite, concave, crossed, or three on a
//    line (CheckQuad's reason);
//  - the picture size is not a positive finite number;
//  - no pinhole camera in front of the surface fits: the focal length squared
//    comes out negative or not finite, as it does head-on (both pairs of
//    sides parallel, both vanishing points at infinity) and when only one
//    pair meets (one at infinity, which leaves the focal length unknown);
//  - the focal length is below 0.2 or above 20 picture diagonals: 8.7 mm to
//    865 mm in 35 mm terms, wider than rectilinear phone and camera lenses go
//    and longer than hand-held telephotos, so such a fit says the corners
//    are off rather than that such a lens was used;
//  - the corners, each moved by up to half a pixel, would move the estimate
//    about as far as it departs from the side ratio, which happens as the
//    view nears head-on or the quad gets small. The spreads (standard
//    deviations, relative) are worked out from the corners given through
//    the estimate's derivatives, and the camera model is kept where either
//      its departure from the side ratio exceeds 0.5 % and sqrt(2) aspect
//      spreads (the departure then stands out from the noise in it, so the
//      side ratio is expected to be the further of the two from the truth), or
//      its spreads are within 2.5 % for the focal length and 0.25 % for the
//      aspect (well conditioned: kept even where both answers agree).
//    Between these, both answers are within about half a percent of each
//    other or the camera model is the noisier, and the side ratio, which
//    needs no camera, is returned.
//
// `focal_length` is given with the camera model's aspect when its spread is
// within 2.5 %. Near head-on, and for small quads, the aspect stays well
// determined after the focal length has stopped being, so a camera-model
// aspect (fell_back false) may come without it.
AspectEstimate EstimateAspect(const Quad& quad, double picture_width, double picture_height);

struct OutputSize {
  std::int32_t width = 0, height = 0;
  friend constexpr bool operator==(const OutputSize&, const OutputSize&) = default;
};

inline constexpr std::int32_t kMaxOutputSide = 16384;

// The largest output W x H of the given width : height that the picture still
// fills with detail: every output pixel covers at least one picture pixel's
// area, i.e. the mapping from the output onto the quad,
// Homography::RectangleToQuad(W, H, quad), has |det Jacobian| >= 1 all over
// the output rectangle.
//
// W : H follows `aspect` with the longer side rounded from the shorter one,
// and each side is kept between 1 and kMaxOutputSide, so the answer is 1 on
// its shorter side when the quad is smaller than that (then |det J| < 1), and
// clipped when the aspect or quad is bigger. A quad with three corners on a
// line, a non-finite corner or an aspect that is not a positive finite
// number gives 1 x 1.
OutputSize LargestUsefulSize(const Quad& quad, double aspect);

}  // namespace texcut
