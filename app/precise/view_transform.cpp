#include "app/precise/view_transform.h"

#include <algorithm>

namespace texcut {

void ViewTransform::SetViewport(double width, double height, int scale) {
  const ScreenPoint centre{width_ / 2, height_ / 2};
  const PointF kept = ToPicture(centre);
  width_ = std::max(1.0, width);
  height_ = std::max(1.0, height);
  scale_ = std::max(1, scale);
  if (fitted_) {
    Fit();
    return;
  }
  zoom_ = std::clamp(zoom_, std::min(fit_zoom(), max_zoom()), max_zoom());
  origin_ = {width_ / 2 - kept.x * zoom_, height_ / 2 - kept.y * zoom_};
  ClampPan();
}

void ViewTransform::SetPicture(std::int32_t width, std::int32_t height) {
  picture_width_ = std::max<std::int32_t>(1, width);
  picture_height_ = std::max<std::int32_t>(1, height);
  Fit();
}

double ViewTransform::fit_zoom() const {
  return std::min(width_ / picture_width_, height_ / picture_height_);
}

void ViewTransform::Fit() {
  // A picture smaller than the window is not blown up past the maximum.
  zoom_ = std::min(fit_zoom(), max_zoom());
  origin_ = {(width_ - picture_width_ * zoom_) / 2, (height_ - picture_height_ * zoom_) / 2};
  fitted_ = true;
}

void ViewTransform::ZoomAbout(ScreenPoint pivot, double factor) {
  const double lowest = std::min(fit_zoom(), max_zoom());
  const double zoom = std::clamp(zoom_ * factor, lowest, max_zoom());
  if (zoom <= lowest) {
    Fit();
    return;
  }
  const PointF held = ToPicture(pivot);
  zoom_ = zoom;
  origin_ = {pivot.x - held.x * zoom_, pivot.y - held.y * zoom_};
  fitted_ = false;
  ClampPan();
}

void ViewTransform::PanBy(double dx, double dy) {
  if (fitted_ && zoom_ <= fit_zoom()) return;  // the whole picture is already in view
  origin_.x += dx;
  origin_.y += dy;
  fitted_ = false;
  ClampPan();
}

void ViewTransform::ClampPan() {
  // At least kKeepInView logical pixels of the picture stay on screen, so a
  // zoom about any point of the picture never has to move it.
  constexpr double kKeepInView = 32;
  const double w = picture_width_ * zoom_, h = picture_height_ * zoom_;
  const double mx = std::min(kKeepInView, std::min(w, width_));
  const double my = std::min(kKeepInView, std::min(h, height_));
  origin_.x = std::clamp(origin_.x, mx - w, width_ - mx);
  origin_.y = std::clamp(origin_.y, my - h, height_ - my);
}

PointF ViewTransform::ToPicture(ScreenPoint p) const {
  return {(p.x - origin_.x) / zoom_, (p.y - origin_.y) / zoom_};
}

ScreenPoint ViewTransform::ToScreen(PointF p) const {
  return {origin_.x + p.x * zoom_, origin_.y + p.y * zoom_};
}

}  // namespace texcut
