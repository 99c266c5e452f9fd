/*
 * Runs a fixed-size GTK window with a client area that shows presented frames and holds numbered
 * controls. GTK's signals reach static handlers, which turn closes and control actions into
 * entries of the caller's event queue through Report. PresentFrame copies each frame into a cairo
 * surface, remembers its place and paints it at once; OnDraw paints that copy again when the
 * window is exposed. Frame places are kept relative to the client area, so code that draws on or
 * measures the top-level window has to add ClientOffset.
 */
#include "gui/gtk_program_window.h"

#include <glib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "app/dialog_text.h"
#include "app/window_system.h"

namespace texcut {
namespace {

// A closed drop-down list is one line high whatever height the caller gives
// (that height is the opened list's).
constexpr int kClosedListHeight = 24;

// Marks the controls the window system's style sheet shrinks to fit small
// dialogs.
constexpr const char* kControlClass = "texcut-control";

// Frees the region on every way out of its scope.
struct RegionDestroyer {
  void operator()(cairo_region_t* region) const { cairo_region_destroy(region); }
};
using RegionPtr = std::unique_ptr<cairo_region_t, RegionDestroyer>;

// Waits, handling events, until `done` or about two seconds have passed.
template <typename Done>
void IterateUntil(Done done) {
  // The monotonic clock isn't moved by changes to the system time, so the limit holds.
  const gint64 end = g_get_monotonic_time() + 2 * G_USEC_PER_SEC;
  while (!done() && g_get_monotonic_time() < end) {
    // The iteration doesn't block, as a blocking one could outlast the limit. When nothing was
    // pending, a sleep of 1 ms keeps the loop from spinning.
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
}

}  // namespace

// Builds the window, shows it and returns once it is mapped or the wait has run out. Events are
// handled during the wait, so handlers can already run before the constructor returns.
GtkProgramWindow::GtkProgramWindow(EventQueue& queue, int x, int y, int width, int height,
                                   bool centred, const std::string& title)
    : queue_(queue), width_(width), height_(height), window_(gtk_window_new(GTK_WINDOW_TOPLEVEL)) {
  GtkWindow* window = gtk_window();
  gtk_window_set_title(window, title.c_str());
  gtk_window_set_resizable(window, FALSE);
  gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_NORMAL);
  if (centred) {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  } else {
    gtk_window_move(window, x, y);
  }

  client_ = gtk_fixed_new();
  // The window can't be resized, so it takes its size from this request.
  gtk_widget_set_size_request(client_, width, height);
  gtk_container_add(GTK_CONTAINER(window), client_);

  // Connected before the window is shown: a missed map-event would leave mapped_ false and make
  // the wait below run its full time.
  g_signal_connect(window_.get(), "delete-event", G_CALLBACK(&OnDelete), this);
  g_signal_connect(window_.get(), "map-event", G_CALLBACK(&OnMap), this);
  g_signal_connect(client_, "draw", G_CALLBACK(&OnDraw), this);

  gtk_widget_show_all(window_.get());
  // Callers read the window's place right away, so wait for the server to
  // show it.
  IterateUntil([this] { return mapped_; });
}

GtkProgramWindow::~GtkProgramWindow() {
  // Stop the notices first: they call into the attached display.
  lock_notices_.reset();
  // The handlers carry a plain pointer to this object, so they are cut off before the widgets go;
  // a signal sent during the teardown then finds no one to call.
  g_signal_handlers_disconnect_by_data(window_.get(), this);
  g_signal_handlers_disconnect_by_data(client_, this);
  for (auto& [number, widget] : controls_) g_signal_handlers_disconnect_by_data(widget, this);
  controls_.clear();
  window_.reset();
  // Gone from the server when this returns.
  gdk_display_sync(gdk_display_get_default());
}

// Drops the event while quiet_ is set, which is how SelectQuietly keeps its own change out of the
// queue.
void GtkProgramWindow::Report(int code, int control) {
  if (!quiet_) queue_.push_back({code, control});
}

// Queues kCloseEvent with control 0. Returning TRUE stops GTK's default handler, which would
// destroy the window.
gboolean GtkProgramWindow::OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkProgramWindow*>(self)->Report(kCloseEvent, 0);
  return TRUE;  // reported only; the window stays
}

// Ends the constructor's wait. FALSE lets GTK go on handling the event.
gboolean GtkProgramWindow::OnMap(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<GtkProgramWindow*>(self)->mapped_ = true;
  return FALSE;
}

// The control's number was attached to the widget when it was added, so one handler serves lists
// and buttons alike.
void GtkProgramWindow::OnControl(GtkWidget* widget, gpointer self) {
  auto* w = static_cast<GtkProgramWindow*>(self);
  w->Report(kControlEvent, GPOINTER_TO_INT(g_object_get_data(G_OBJECT(widget), "texcut-number")));
}

// The property changes when the list opens and again when it closes. Both are reported just like a
// new selection, so the receiver can't tell them apart by the event.
void GtkProgramWindow::OnPopupShown(GObject* widget, GParamSpec*, gpointer self) {
  OnControl(GTK_WIDGET(widget), self);
}

gboolean GtkProgramWindow::OnDraw(GtkWidget*, cairo_t* cr, gpointer self) {
  // An exposed window shows the last presented frame again; the display's
  // OnPaint would present that same frame, and presenting from inside a draw
  // would nest two paints of one window.
  auto* w = static_cast<GtkProgramWindow*>(self);
  // Nothing is painted before the first frame or after Invalidate. The context's origin is the
  // client area's own corner here, so the place is used without ClientOffset.
  if (w->frame_) {
    const Rect& p = w->frame_place_;
    cairo_save(cr);
    cairo_rectangle(cr, p.left, p.top, p.width(), p.height());
    cairo_clip(cr);
    cairo_set_source_surface(cr, w->frame_.get(), p.left, p.top);
    cairo_paint(cr);
    cairo_restore(cr);
  }
  return FALSE;  // the controls draw on top
}

// Gives the client area's corner within the top-level window. GTK reports -1 for a widget that has
// no allocation yet, which is why negative values become 0.
void GtkProgramWindow::ClientOffset(int* x, int* y) const {
  GtkAllocation a;
  gtk_widget_get_allocation(client_, &a);
  // A window without a server side of its own sits at its allocation; the
  // client area has none, so its allocation is relative to the top level.
  *x = std::max(a.x, 0);
  *y = std::max(a.y, 0);
}

// Screen coordinates, with right and bottom just outside. An origin of 100,50 and an offset of
// 26,23 put a 640x480 client area at 126,73 to 766,553. Without a GDK window the origin counts as
// 0,0.
Rect GtkProgramWindow::ClientRect() const {
  GdkWindow* gdk = gtk_widget_get_window(window_.get());
  int ox = 0, oy = 0;
  if (gdk != nullptr) gdk_window_get_origin(gdk, &ox, &oy);
  int cx = 0, cy = 0;
  ClientOffset(&cx, &cy);
  return Rect{ox + cx, oy + cy, ox + cx + width_, oy + cy + height_};
}

// Includes the frame the window manager draws. Before the GDK window exists there is no frame to
// ask for, so the client area stands in.
Rect GtkProgramWindow::WindowRect() const {
  GdkWindow* gdk = gtk_widget_get_window(window_.get());
  if (gdk == nullptr) return ClientRect();
  GdkRectangle r;
  gdk_window_get_frame_extents(gdk, &r);
  return Rect{r.x, r.y, r.x + r.width, r.y + r.height};
}

// A missing visual counts as 24 bits deep; every depth other than 15 and 16 gets kDesktopFormat.
PixelFormat GtkProgramWindow::DesktopFormat() const {
  GdkVisual* visual = gdk_screen_get_system_visual(gtk_widget_get_screen(window_.get()));
  switch (visual != nullptr ? gdk_visual_get_depth(visual) : 24) {
    case 15: return PixelFormat{15, kFormat555};
    case 16: return PixelFormat{16, kFormat565};
    default: return kDesktopFormat;
  }
}

// Copies the frame into frame_, converting its pixels if needed, and makes a new surface only when
// the size changes. On false, frame_ is empty and OnDraw has nothing to show.
bool GtkProgramWindow::KeepFrame(const Surface& frame) {
  const int w = frame.width(), h = frame.height();
  if (!frame_ || cairo_image_surface_get_width(frame_.get()) != w ||
      cairo_image_surface_get_height(frame_.get()) != h) {
    frame_.reset(cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h));
    // cairo hands back an error surface instead of null, so only the status tells whether it
    // worked.
    if (cairo_surface_status(frame_.get()) != CAIRO_STATUS_SUCCESS) {
      frame_.reset();
      return false;
    }
  }
  cairo_surface_t* s = frame_.get();
  // cairo requires a flush before its pixels are written directly and mark_dirty afterwards;
  // without them it may work from stale contents.
  cairo_surface_flush(s);
  std::uint8_t* out = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  const PixelFormat format = frame.format();
  if (format == kDesktopFormat) {
    // 0x00RRGGBB in 32 bits is cairo's RGB24 layout already.
    for (int y = 0; y < h; ++y) {
      // Copied row by row because cairo's stride may differ from the frame's.
      std::memcpy(out + static_cast<std::ptrdiff_t>(y) * stride, frame.row(y),
                  static_cast<std::size_t>(w) * 4);
    }
  } else {
    const int bytes = format.bytes_per_pixel();
    for (int y = 0; y < h; ++y) {
      const std::uint8_t* in = frame.row(y);
      auto* row = reinterpret_cast<std::uint32_t*>(out + static_cast<std::ptrdiff_t>(y) * stride);
      for (int x = 0; x < w; ++x) {
        const ColorRef c = format.Unpack(LoadPixel(in + static_cast<std::ptrdiff_t>(x) * bytes, bytes));
        // Red 0x12, green 0x34 and blue 0x56 become 0x00123456, the layout the direct copy above
        // relies on.
        row[x] = std::uint32_t{RedOf(c)} << 16 | std::uint32_t{GreenOf(c)} << 8 | BlueOf(c);
      }
    }
  }
  cairo_surface_mark_dirty(s);
  return true;
}

// Takes `destination` in screen coordinates and uses only its top left corner; the extent is the
// frame's own size, so nothing is scaled.
void GtkProgramWindow::PresentFrame(const Surface& frame, const Rect& destination) {
  if (!KeepFrame(frame)) return;
  const Rect client = ClientRect();
  // With the client area at 100,50, a destination at 110,70 gives the place 10,20. It is stored
  // before the mapped test, so a frame presented to a hidden window appears with its next draw.
  frame_place_ = Rect{destination.left - client.left, destination.top - client.top,
                      destination.left - client.left + frame.width(),
                      destination.top - client.top + frame.height()};

  GdkWindow* gdk = gtk_widget_get_window(window_.get());
  if (gdk == nullptr || !gtk_widget_get_mapped(window_.get())) return;
  int cx = 0, cy = 0;
  ClientOffset(&cx, &cy);
  // Limits painting to the client area, then moves from client to window coordinates. A frame 100
  // wide placed at -10 is painted from 0 to 90.
  const Rect area = frame_place_.Intersect(Rect{0, 0, width_, height_}).Offset(cx, cy);
  if (area.empty()) return;
  const cairo_rectangle_int_t r{area.left, area.top, area.width(), area.height()};
  const RegionPtr region(cairo_region_create_rectangle(&r));
  GdkDrawingContext* context = gdk_window_begin_draw_frame(gdk, region.get());
  if (context != nullptr) {
    cairo_t* cr = gdk_drawing_context_get_cairo_context(context);
    cairo_set_source_surface(cr, frame_.get(), frame_place_.left + cx, frame_place_.top + cy);
    cairo_paint(cr);
    gdk_window_end_draw_frame(gdk, context);
  }
  // Sends the drawing to the server now instead of when the main loop next runs.
  gdk_display_flush(gdk_window_get_display(gdk));
}

// Forgets the frame, so the client area stays without one until the next PresentFrame. The redraw
// is only queued here and happens when events are handled.
void GtkProgramWindow::Invalidate() {
  frame_.reset();
  gtk_widget_queue_draw(window_.get());
}

// Only borrows `events`: it has to stay alive until another Attach or the destructor. Null
// detaches. The old notices are dropped first, so a session change isn't delivered twice after
// attaching again.
void GtkProgramWindow::Attach(DisplayEvents* events) {
  events_ = events;
  lock_notices_.reset();
  if (events_ == nullptr) return;
  lock_notices_ = std::make_unique<LockNotices>([this](int code) {
    if (events_ != nullptr) events_->OnSessionChange(code);
  });
}

void GtkProgramWindow::AddDropDownList(int number, int x, int y, int width, int height) {
  GtkWidget* list = gtk_combo_box_text_new();
  gtk_style_context_add_class(gtk_widget_get_style_context(list), kControlClass);
  // A height of 200 becomes 24, while one of 18 stays.
  gtk_widget_set_size_request(list, width, std::min(height, kClosedListHeight));
  g_object_set_data(G_OBJECT(list), "texcut-number", GINT_TO_POINTER(number));
  g_signal_connect(list, "changed", G_CALLBACK(&OnControl), this);
  g_signal_connect(list, "notify::popup-shown", G_CALLBACK(&OnPopupShown), this);
  // The container takes over the new widget, so controls_ holds only a borrowed pointer, valid as
  // long as the window.
  gtk_fixed_put(GTK_FIXED(client_), list, x, y);
  gtk_widget_show(list);
  controls_[number] = list;
}

void GtkProgramWindow::AddPushButton(int number, int x, int y, int width, int height,
                                     const std::string& caption) {
  // GTK takes an underscore in this text as the mark of a mnemonic, so the caption goes through
  // MnemonicCaption first.
  GtkWidget* button = gtk_button_new_with_mnemonic(MnemonicCaption(caption).c_str());
  gtk_style_context_add_class(gtk_widget_get_style_context(button), kControlClass);
  gtk_widget_set_size_request(button, width, height);
  g_object_set_data(G_OBJECT(button), "texcut-number", GINT_TO_POINTER(number));
  g_signal_connect(button, "clicked", G_CALLBACK(&OnControl), this);
  gtk_fixed_put(GTK_FIXED(client_), button, x, y);
  gtk_widget_show(button);
  controls_[number] = button;
}

// Null for an unknown number and for a control that isn't a list, such as a button; callers have
// to test for it.
GtkComboBoxText* GtkProgramWindow::List(int number) const {
  const auto it = controls_.find(number);
  if (it == controls_.end() || !GTK_IS_COMBO_BOX_TEXT(it->second)) return nullptr;
  return GTK_COMBO_BOX_TEXT(it->second);
}

void GtkProgramWindow::SelectQuietly(int control, int index) {
  GtkComboBoxText* list = List(control);
  if (list == nullptr) return;
  // GTK emits "changed" from within set_active, so the flag needs to cover just this one call.
  quiet_ = true;
  gtk_combo_box_set_active(GTK_COMBO_BOX(list), index);
  quiet_ = false;
}

// Relative to the client area: a control at 36 in a client area at 26 gives left 10. An unknown
// number gives an empty rectangle.
Rect GtkProgramWindow::ControlRect(int number) const {
  const auto it = controls_.find(number);
  if (it == controls_.end()) return {};
  GtkAllocation a, c;
  gtk_widget_get_allocation(it->second, &a);
  gtk_widget_get_allocation(client_, &c);
  return Rect{a.x - c.x, a.y - c.y, a.x - c.x + a.width, a.y - c.y + a.height};
}

// Writes its outputs only when it returns true. The place may be negative or beyond the client
// size, since the pointer can be outside the window.
bool GtkProgramWindow::PointerInClient(int* x, int* y, GdkModifierType* mask) const {
  GdkWindow* gdk = gtk_widget_get_window(window_.get());
  if (gdk == nullptr) return false;
  GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk));
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return false;
  double px = 0, py = 0;
  GdkModifierType m{};
  gdk_window_get_device_position_double(gdk, pointer, &px, &py, &m);
  int cx = 0, cy = 0;
  // The place comes relative to the top-level window and is rounded down, not toward zero: -0.5
  // has to become -1, or a pointer just outside the edge would seem to be at 0.
  ClientOffset(&cx, &cy);
  *x = static_cast<int>(std::floor(px)) - cx;
  *y = static_cast<int>(std::floor(py)) - cy;
  *mask = m;
  return true;
}

}  // namespace texcut
