// Drawing of the precise window: the picture as the view shows it, the
// corners over it, the loupe, the status line and the preview.
#include "gui/precise_window.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace texcut {

namespace {

// Corner labels: a dark pill with the corner's name, readable on any picture.
void Label(cairo_t* cr, double x, double y, const char* text, bool strong) {
  cairo_save(cr);
  cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 12);
  cairo_text_extents_t e;
  cairo_text_extents(cr, text, &e);
  const double w = e.x_advance + 8, h = 16;
  cairo_rectangle(cr, x, y, w, h);
  cairo_set_source_rgba(cr, strong ? 0.75 : 0, 0, 0, 0.8);
  cairo_fill(cr);
  cairo_move_to(cr, x + 4, y + 12);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_show_text(cr, text);
  cairo_restore(cr);
}

void SetColour(cairo_t* cr, unsigned rgb) {
  cairo_set_source_rgb(cr, ((rgb >> 16) & 255) / 255.0, ((rgb >> 8) & 255) / 255.0,
                       (rgb & 255) / 255.0);
}

}  // namespace

// Where the overlay draws, in logical pixels: the quad with its handles and
// labels, and the loupe.
GdkRectangle PreciseWindow::OverlayBounds(const Scene& scene) {
  constexpr double kReach = 36;  // handle, ring and label beyond a corner
  double x0 = scene.outline[0].x, y0 = scene.outline[0].y, x1 = x0, y1 = y0;
  // Through a lens an edge bows beyond its corners' box.
  for (const auto& edge : scene.edges) {
    for (const ScreenPoint& p : edge) {
      x0 = std::min(x0, p.x);
      y0 = std::min(y0, p.y);
      x1 = std::max(x1, p.x);
      y1 = std::max(y1, p.y);
    }
  }
  for (const ScreenPoint& p : scene.outline) {
    x0 = std::min(x0, p.x);
    y0 = std::min(y0, p.y);
    x1 = std::max(x1, p.x);
    y1 = std::max(y1, p.y);
  }
  x0 -= kReach;
  y0 -= kReach;
  x1 += kReach;
  y1 += kReach;
  if (scene.loupe) {
    x0 = std::min(x0, scene.loupe->top_left.x - 2);
    y0 = std::min(y0, scene.loupe->top_left.y - 2);
    x1 = std::max(x1, scene.loupe->top_left.x + scene.loupe->side + 2);
    y1 = std::max(y1, scene.loupe->top_left.y + scene.loupe->side + 2);
  }
  const double big = 1e6;  // corners far outside stay representable
  x0 = std::clamp(x0, -big, big);
  y0 = std::clamp(y0, -big, big);
  x1 = std::clamp(x1, -big, big);
  y1 = std::clamp(y1, -big, big);
  return {static_cast<int>(std::floor(x0)), static_cast<int>(std::floor(y0)),
          static_cast<int>(std::ceil(x1 - x0)) + 1, static_cast<int>(std::ceil(y1 - y0)) + 1};
}

void PreciseWindow::QueuePictureDraw() {
  // While the view stands still only the overlay moves: what it covered
  // before and covers now is drawn again, not the whole picture.
  const Scene scene = BuildScene(editor_);
  const GdkRectangle now = OverlayBounds(scene);
  const ViewTransform& v = editor_.view();
  const double key[5] = {v.origin().x, v.origin().y, v.zoom(), v.width() * 8 + v.scale(),
                         v.height()};
  if (overlay_drawn_ && view_image_ && std::equal(key, key + 5, view_key_)) {
    GdkRectangle both;
    gdk_rectangle_union(&overlay_bounds_, &now, &both);
    gtk_widget_queue_draw_area(area_, both.x, both.y, both.width, both.height);
  } else {
    gtk_widget_queue_draw(area_);
  }
  overlay_bounds_ = now;
  overlay_drawn_ = true;
}

cairo_surface_t* PreciseWindow::ViewImage() {
  const ViewTransform& v = editor_.view();
  const double key[5] = {v.origin().x, v.origin().y, v.zoom(), v.width() * 8 + v.scale(),
                         v.height()};
  if (view_image_ && std::equal(key, key + 5, view_key_)) return view_image_.get();
  std::copy(key, key + 5, view_key_);
  const int w = static_cast<int>(std::ceil(v.width())), h = static_cast<int>(std::ceil(v.height()));
  // Sized in device pixels, drawn on in logical ones.
  const int scale = gtk_widget_get_scale_factor(area_);
  view_image_.reset(gdk_window_create_similar_image_surface(
      gtk_widget_get_window(area_), CAIRO_FORMAT_RGB24, w * scale, h * scale, scale));
  cairo_t* c = cairo_create(view_image_.get());
  cairo_set_source_rgb(c, 0.19, 0.19, 0.19);
  cairo_paint(c);
  // The level with at most one of its pixels to a device pixel, and only
  // the part of it in view.
  const PyramidLevel& level = picture_.pyramid().LevelFor(1 / v.device_zoom());
  const double z = v.zoom() * level.scale;  // logical pixels per level pixel
  const auto lx0 = std::clamp<std::int32_t>(static_cast<std::int32_t>(std::floor(-v.origin().x / z)) - 1, 0, level.width);
  const auto ly0 = std::clamp<std::int32_t>(static_cast<std::int32_t>(std::floor(-v.origin().y / z)) - 1, 0, level.height);
  const auto lx1 = std::clamp<std::int32_t>(static_cast<std::int32_t>(std::ceil((w - v.origin().x) / z)) + 1, 0, level.width);
  const auto ly1 = std::clamp<std::int32_t>(static_cast<std::int32_t>(std::ceil((h - v.origin().y) / z)) + 1, 0, level.height);
  if (lx1 > lx0 && ly1 > ly0) {
    SurfacePtr part(cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(level.pixels + ly0 * level.stride + lx0)),
        CAIRO_FORMAT_RGB24, lx1 - lx0, ly1 - ly0, static_cast<int>(level.stride * 4)));
    cairo_translate(c, v.origin().x, v.origin().y);
    cairo_scale(c, z, z);
    // The picture's own extent, in level pixels.
    cairo_rectangle(c, 0, 0, static_cast<double>(picture_.image().width()) / level.scale,
                    static_cast<double>(picture_.image().height()) / level.scale);
    cairo_clip(c);
    cairo_set_source_surface(c, part.get(), lx0, ly0);
    cairo_pattern_t* pattern = cairo_get_source(c);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(pattern, BuildScene(editor_).pixelated ? CAIRO_FILTER_NEAREST
                                                                    : CAIRO_FILTER_BILINEAR);
    cairo_paint(c);
  }
  cairo_destroy(c);
  return view_image_.get();
}

cairo_surface_t* PreciseWindow::FrameImage() {
  const int w = std::max(1, gtk_widget_get_allocated_width(area_));
  const int h = std::max(1, gtk_widget_get_allocated_height(area_));
  const int scale = gtk_widget_get_scale_factor(area_);
  if (frame_image_ && cairo_image_surface_get_width(frame_image_.get()) == w * scale &&
      cairo_image_surface_get_height(frame_image_.get()) == h * scale) {
    return frame_image_.get();
  }
  frame_image_.reset(gdk_window_create_similar_image_surface(
      gtk_widget_get_window(area_), CAIRO_FORMAT_RGB24, w * scale, h * scale, scale));
  return frame_image_.get();
}

gboolean PreciseWindow::OnDraw(GtkWidget*, cairo_t* cr, gpointer self) {
  auto* w = static_cast<PreciseWindow*>(self);
  GdkRectangle clip;
  if (!gdk_cairo_get_clip_rectangle(cr, &clip)) return TRUE;
  // The frame is drawn here and goes to the display server as one image of
  // the part that changed: the server, one thread for every client, then
  // only copies it, where rasterising the overlay's antialiased strokes
  // across the picture took it most of a frame's time.
  cairo_surface_t* frame = w->FrameImage();
  cairo_t* c = cairo_create(frame);
  cairo_rectangle(c, clip.x, clip.y, clip.width, clip.height);
  cairo_clip(c);
  w->DrawPicture(c);
  w->DrawOverlay(c, BuildScene(w->editor_));
  cairo_destroy(c);
  cairo_surface_flush(frame);
  cairo_set_source_surface(cr, frame, 0, 0);
  cairo_rectangle(cr, clip.x, clip.y, clip.width, clip.height);
  cairo_fill(cr);
  if (w->probe_.frame_drawn) {
    w->probe_.frame_drawn(gdk_frame_clock_get_frame_time(gtk_widget_get_frame_clock(w->area_)));
  }
  return TRUE;
}

void PreciseWindow::DrawPicture(cairo_t* cr) {
  cairo_set_source_surface(cr, ViewImage(), 0, 0);
  cairo_paint(cr);
}

void PreciseWindow::DrawOverlay(cairo_t* cr, const Scene& scene) {
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  // Grid lines: light, so the wall's own lines can be judged against them.
  cairo_set_line_width(cr, 1);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.55);
  for (const Segment& s : scene.guides) {
    cairo_move_to(cr, s.a.x, s.a.y);
    cairo_line_to(cr, s.b.x, s.b.y);
  }
  cairo_stroke(cr);
  // The outline: black as the classic editor draws it, on a light halo.
  for (int pass = 0; pass < 2; ++pass) {
    // Each edge as drawn (curved through a lens), its last point the next's first.
    for (const auto& edge : scene.edges) {
      for (std::size_t k = 0; k + 1 < edge.size(); ++k) cairo_line_to(cr, edge[k].x, edge[k].y);
    }
    cairo_close_path(cr);
    if (pass == 0) {
      cairo_set_source_rgba(cr, 1, 1, 1, 0.7);
      cairo_set_line_width(cr, 3);
    } else {
      SetColour(cr, kOutlineColour);
      cairo_set_line_width(cr, 1.2);
    }
    cairo_stroke(cr);
  }
  // Bend points: small diamonds, hollow until placed on the real edge.
  for (const BendView& b : scene.bends) {
    const double r = b.hot ? 6 : 4.5;
    cairo_move_to(cr, b.at.x, b.at.y - r);
    cairo_line_to(cr, b.at.x + r, b.at.y);
    cairo_line_to(cr, b.at.x, b.at.y + r);
    cairo_line_to(cr, b.at.x - r, b.at.y);
    cairo_close_path(cr);
    cairo_set_source_rgba(cr, 1, 0.85, 0, b.placed ? 1 : 0.35);
    cairo_fill_preserve(cr);
    SetColour(cr, kOutlineColour);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
  }
  static const char* names[] = {"P1", "P2", "P3", "P4"};
  // Labels sit outside the quad, away from its centre.
  ScreenPoint centre{0, 0};
  for (const auto& p : scene.outline) centre = {centre.x + p.x / 4, centre.y + p.y / 4};
  for (const HandleMark& h : scene.handles) {
    const double r = h.hot ? 7 : 5.5;
    cairo_new_path(cr);  // the last label leaves a current point
    cairo_arc(cr, h.at.x, h.at.y, r, 0, 2 * M_PI);
    SetColour(cr, kHandleColour);
    cairo_fill_preserve(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    if (h.selected) {
      cairo_new_path(cr);
      cairo_arc(cr, h.at.x, h.at.y, r + 3.5, 0, 2 * M_PI);
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_set_line_width(cr, 2);
      cairo_stroke(cr);
    }
    const double dx = h.at.x >= centre.x ? 10 : -32, dy = h.at.y >= centre.y ? 8 : -24;
    Label(cr, h.at.x + dx, h.at.y + dy, names[h.corner], h.selected);
  }
  if (scene.loupe) DrawLoupe(cr, *scene.loupe);
}

void PreciseWindow::DrawLoupe(cairo_t* cr, const LoupeView& loupe) {
  const int scale = editor_.view().scale();
  const int side = static_cast<int>(loupe.side * scale);
  // Nearest neighbour by hand, straight from the picture: only the few
  // hundred pixels shown are read, whatever the picture's size.
  SurfacePtr image(cairo_image_surface_create(CAIRO_FORMAT_RGB24, side, side));
  cairo_surface_flush(image.get());
  unsigned char* data = cairo_image_surface_get_data(image.get());
  const int stride = cairo_image_surface_get_stride(image.get());
  const SourceImage& pic = picture_.image();
  const double per = loupe.zoom * scale;  // device pixels per picture pixel
  for (int j = 0; j < side; ++j) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(j) * stride);
    const double py = loupe.centre.y + (j + 0.5 - side / 2.0) / per;
    const auto y = static_cast<std::int64_t>(std::floor(py));
    for (int i = 0; i < side; ++i) {
      const double px = loupe.centre.x + (i + 0.5 - side / 2.0) / per;
      const auto x = static_cast<std::int64_t>(std::floor(px));
      row[i] = x >= 0 && y >= 0 && x < pic.width() && y < pic.height()
                   ? pic.row(static_cast<std::int32_t>(y))[x]
                   : 0x202020;
    }
  }
  cairo_surface_mark_dirty(image.get());
  cairo_surface_set_device_scale(image.get(), scale, scale);
  const double x = loupe.top_left.x, y = loupe.top_left.y, s = loupe.side;
  cairo_save(cr);
  cairo_set_source_surface(cr, image.get(), x, y);
  cairo_paint(cr);
  const double cx = x + s / 2, cy = y + s / 2;
  // The edges as the lens draws them, to lay against the real ones.
  if (!loupe.edges.empty()) {
    cairo_rectangle(cr, x, y, s, s);
    cairo_clip(cr);
    for (const auto& edge : loupe.edges) {
      for (const PointF& p : edge) {
        cairo_line_to(cr, cx + (p.x - loupe.centre.x) * loupe.zoom, cy + (p.y - loupe.centre.y) * loupe.zoom);
      }
      cairo_new_sub_path(cr);
    }
    cairo_set_source_rgba(cr, 1, 0.85, 0, 0.8);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
  }
  // The crosshair on the exact corner, in two colours to show on anything.
  for (int pass = 0; pass < 2; ++pass) {
    cairo_set_line_width(cr, pass == 0 ? 3 : 1);
    if (pass == 0) {
      cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
    } else {
      SetColour(cr, kHandleColour);
    }
    cairo_move_to(cr, x, cy);
    cairo_line_to(cr, cx - 6, cy);
    cairo_move_to(cr, cx + 6, cy);
    cairo_line_to(cr, x + s, cy);
    cairo_move_to(cr, cx, y);
    cairo_line_to(cr, cx, cy - 6);
    cairo_move_to(cr, cx, cy + 6);
    cairo_line_to(cr, cx, y + s);
    cairo_stroke(cr);
  }
  cairo_rectangle(cr, x + 0.5, y + 0.5, s - 1, s - 1);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  static const char* names[] = {"P1 x8", "P2 x8", "P3 x8", "P4 x8"};
  Label(cr, x + 2, y + 2, names[loupe.corner], true);
  cairo_restore(cr);
}

gboolean PreciseWindow::OnStatusDraw(GtkWidget* widget, cairo_t* cr, gpointer self) {
  auto* w = static_cast<PreciseWindow*>(self);
  PangoLayout* layout = gtk_widget_create_pango_layout(widget, w->status_text_.c_str());
  pango_layout_set_width(layout, (gtk_widget_get_allocated_width(widget) - 12) * PANGO_SCALE);
  pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  int text_height = 0;
  pango_layout_get_pixel_size(layout, nullptr, &text_height);
  GtkStyleContext* style = gtk_widget_get_style_context(widget);
  gtk_render_layout(style, cr, 6, (gtk_widget_get_allocated_height(widget) - text_height) / 2.0,
                    layout);
  g_object_unref(layout);
  return TRUE;
}

gboolean PreciseWindow::OnPreviewDraw(GtkWidget* widget, cairo_t* cr, gpointer self) {
  auto* w = static_cast<PreciseWindow*>(self);
  const int width = gtk_widget_get_allocated_width(widget);
  cairo_set_source_rgb(cr, 0.19, 0.19, 0.19);
  cairo_rectangle(cr, 0, 0, width, kPreviewSide);
  cairo_fill(cr);
  if (!w->preview_) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_move_to(cr, 8, 20);
    cairo_show_text(cr, w->editor_.plan().problem.empty() ? "no preview"
                                                          : "no texture with these settings");
    return TRUE;
  }
  const double pw = w->preview_pixels_->width() / w->preview_density_;
  const double ph = w->preview_pixels_->height() / w->preview_density_;
  const double x = std::round((width - pw) / 2), y = std::round((kPreviewSide - ph) / 2);
  cairo_set_source_surface(cr, w->preview_.get(), x, y);
  cairo_paint(cr);
  // The wraps between copies: dashes light on dark, seen on any texture.
  for (const SeamLine& seam : w->preview_seams_) {
    const double at = std::round(seam.at / w->preview_density_) + 0.5;
    for (int pass = 0; pass < 2; ++pass) {
      cairo_set_line_width(cr, pass == 0 ? 3 : 1);
      cairo_set_source_rgb(cr, pass == 0 ? 0 : 1, pass == 0 ? 0 : 0.85, pass == 0 ? 0 : 0.2);
      const double dashes[] = {6, 4};
      cairo_set_dash(cr, dashes, pass == 0 ? 0 : 2, 0);
      if (seam.vertical) {
        cairo_move_to(cr, x + at, y);
        cairo_line_to(cr, x + at, y + ph);
      } else {
        cairo_move_to(cr, x, y + at);
        cairo_line_to(cr, x + pw, y + at);
      }
      cairo_stroke(cr);
    }
  }
  cairo_set_dash(cr, nullptr, 0, 0);
  // Which corner is which: the same names as the handles, on the middle copy
  // of a tiled preview.
  const bool tiled = w->preview_texture_ && w->preview_pixels_->width() > w->preview_texture_->width();
  const double cw = tiled ? pw / kPreviewCopies : pw, ch = tiled ? ph / kPreviewCopies : ph;
  const double cx = tiled ? x + cw : x, cy = tiled ? y + ch : y;
  Label(cr, cx, cy, "P1", false);
  Label(cr, cx + cw - 24, cy, "P2", false);
  Label(cr, cx + cw - 24, cy + ch - 16, "P3", false);
  Label(cr, cx, cy + ch - 16, "P4", false);
  const OutputPlan& plan = w->editor_.plan();
  std::string caption = w->preview_exact_
                            ? (w->editor_.settings().finish.any() ? "exact, finished, " : "exact, ")
                            : (w->editor_.settings().finish.any()
                                   ? "approximate while dragging, not finished, "
                                   : "approximate while dragging, ");
  if (tiled) caption += "3 x 3 copies of ";
  caption += std::to_string(plan.size ? plan.size->width : 0) + " x " +
             std::to_string(plan.size ? plan.size->height : 0);
  cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
  cairo_move_to(cr, 4, kPreviewSide + 16);
  cairo_show_text(cr, caption.c_str());
  return TRUE;
}

}  // namespace texcut
