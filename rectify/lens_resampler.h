#pragma once

#include <cstdint>
#include <optional>

#include "base/geometry.h"
#include "base/row_progress.h"
#include "base/stop_request.h"
#include "rectify/homography.h"
#include "rectify/lens_model.h"
#include "rectify/lens_tca.h"
#include "rectify/rectified_image.h"
#include "rectify/resampler.h"

namespace texcut {

// The output-to-picture mapping through a real lens: each output point goes
// through the homography onto the pinhole camera's picture, then through
// the lens's distortion D to where the lens put it (green's place), and
// for one colour channel of a lens with chromatic aberration then through
// that channel's shift S from green.
class LensMapping {
 public:
  LensMapping(const Homography& to_pinhole, const LensDistortion& lens,
              std::optional<ChannelShift> shift = std::nullopt)
      : to_pinhole_(to_pinhole), lens_(lens), shift_(shift) {}

  PointF Map(double x, double y) const {
    const PointF green = lens_.Distort(to_pinhole_.Map(x, y));
    return shift_ ? shift_->Map(green) : green;
  }
  // J_D J_H at (x, y), or J_S J_D J_H.
  Jacobian Derivative(double x, double y) const;

  const Homography& to_pinhole() const { return to_pinhole_; }
  const LensDistortion& lens() const { return lens_; }
  // The same mapping for one channel.
  LensMapping Shifted(const ChannelShift& shift) const { return {to_pinhole_, lens_, shift}; }

 private:
  Homography to_pinhole_;
  LensDistortion lens_;
  std::optional<ChannelShift> shift_;
};

// How far, in picture pixels, the homography a tile of output pixels is cut
// with may stray from the true mapping anywhere it is checked.
inline constexpr double kLensTileTolerance = 0.02;

// Rectify (resampler.h) through a lens. The output is cut in tiles, each
// with the homography that takes the tile's corners where the true mapping
// does, halved until it stays within kLensTileTolerance of the true
// mapping at the tile's edge midpoints, centre and quarter points; each
// tile is then resampled as a perspective cut, by the same kernels, with
// the footprint that homography's derivative gives (J_D J_H to the same
// precision). Output points the lens does not reach are black.
bool RectifyThroughLens(const RectifySource& source, const LensMapping& mapping,
                        RectifiedImage& out, RowProgress* progress = nullptr,
                        VectorKernels kernels = VectorKernels::kFastest, StopRequest stop = {},
                        ResampleFilter filter = ResampleFilter::kLanczos3);

// RectifyThroughLens for a lens with chromatic aberration, in one pass:
// each output pixel's footprint is green's (through `mapping`), laid about
// each channel's own place, red's and blue's through the mapping and then
// their shifts (tca_taps.h); the tiles are halved until all three
// channels' homographies keep the tolerance. The footprint's shape for red
// and blue is green's, which their shifts stretch by a part in a thousand
// or less. A lens whose channels do not move is cut as RectifyThroughLens
// cuts it.
bool RectifyThroughLensTca(const RectifySource& source, const LensMapping& mapping,
                           const LensTca& tca, RectifiedImage& out,
                           RowProgress* progress = nullptr,
                           VectorKernels kernels = VectorKernels::kFastest, StopRequest stop = {},
                           ResampleFilter filter = ResampleFilter::kLanczos3);

// How far the tiles RectifyThroughLens cuts with stray from the true
// mapping: the largest distance, over every output pixel's centre, between
// where its tile's homography and the true mapping put it, in output
// pixels (the picture's distance over the mapping's smallest stretch
// there). For checks and benchmarks.
double LensTilesDeparture(const LensMapping& mapping, std::int32_t width, std::int32_t height);

// CoarsestSourceScale and NeededPictureRect through a lens.
int CoarsestSourceScaleThroughLens(const LensMapping& mapping, std::int32_t width,
                                   std::int32_t height, const ScaleMargins& margins);
Rect NeededPictureRectThroughLens(const LensMapping& mapping, std::int32_t width,
                                  std::int32_t height, std::int32_t picture_width,
                                  std::int32_t picture_height, int scale);

}  // namespace texcut
