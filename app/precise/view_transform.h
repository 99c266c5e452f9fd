#pragma once

#include <cstdint>

#include "rectify/quad.h"

namespace texcut {

// A point in the editor's drawing area, in logical (toolkit) pixels: one
// logical pixel is `scale` device pixels on a HiDPI monitor.
struct ScreenPoint {
  double x = 0;
  double y = 0;
  friend constexpr bool operator==(const ScreenPoint&, const ScreenPoint&) = default;
};

// The most a picture pixel is enlarged to, in device pixels: enough to place
// a corner to a tenth of a pixel by eye.
inline constexpr double kMaxDevicePixelsPerPicturePixel = 16;

// How the picture lies in the drawing area: screen = origin + zoom * picture,
// zoom in logical pixels per picture pixel. The picture keeps its aspect
// ratio; "fit" shows it whole and centred (letterboxed).
class ViewTransform {
 public:
  // A viewport of width x height logical pixels at `scale` device pixels per
  // logical pixel. Refits when the view was fitted, keeps zoom and the
  // picture point at the viewport's centre otherwise.
  void SetViewport(double width, double height, int scale);
  void SetPicture(std::int32_t width, std::int32_t height);

  void Fit();
  // Multiplies the zoom by `factor`, kept between the fitted zoom and the
  // maximum, so that the picture point under `pivot` stays under it.
  void ZoomAbout(ScreenPoint pivot, double factor);
  void PanBy(double dx, double dy);

  PointF ToPicture(ScreenPoint p) const;
  ScreenPoint ToScreen(PointF p) const;

  double zoom() const { return zoom_; }
  double device_zoom() const { return zoom_ * scale_; }
  double fit_zoom() const;
  double max_zoom() const { return kMaxDevicePixelsPerPicturePixel / scale_; }
  ScreenPoint origin() const { return origin_; }
  double width() const { return width_; }
  double height() const { return height_; }
  int scale() const { return scale_; }
  bool fitted() const { return fitted_; }

 private:
  // Keeps some of the picture in view.
  void ClampPan();

  double width_ = 1, height_ = 1;
  int scale_ = 1;
  std::int32_t picture_width_ = 1, picture_height_ = 1;
  double zoom_ = 1;
  ScreenPoint origin_;
  bool fitted_ = true;
};

}  // namespace texcut
