#pragma once

#include <gtk/gtk.h>

#include <deque>
#include <map>
#include <memory>
#include <string>

#include "gui/lock_notices.h"
#include "render/display_window.h"

namespace texcut {

// What a program window's signal handlers report: kCloseEvent or
// kControlEvent with the control's number.
struct PendingEvent {
  int code = 0;
  int control = 0;
};
using EventQueue = std::deque<PendingEvent>;

struct WidgetDestroyer {
  void operator()(GtkWidget* widget) const { gtk_widget_destroy(widget); }
};
using WidgetPtr = std::unique_ptr<GtkWidget, WidgetDestroyer>;

struct CairoSurfaceDestroyer {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using CairoSurfacePtr = std::unique_ptr<cairo_surface_t, CairoSurfaceDestroyer>;

// One top-level window of the program: a fixed-size, non-resizable GtkWindow
// whose only child is a GtkFixed of exactly the client size, holding the
// controls. It shows the display's frames and reports close requests and
// control use into the window system's queue.
class GtkProgramWindow final : public DisplayWindow {
 public:
  // The window is shown and mapped when this returns.
  GtkProgramWindow(EventQueue& queue, int x, int y, int width, int height, bool centred,
                   const std::string& title);
  ~GtkProgramWindow() override;
  GtkProgramWindow(const GtkProgramWindow&) = delete;
  GtkProgramWindow& operator=(const GtkProgramWindow&) = delete;

  // DisplayWindow.
  Rect WindowRect() const override;
  Rect ClientRect() const override;
  PixelFormat DesktopFormat() const override;
  void PresentFrame(const Surface& frame, const Rect& destination) override;
  void Invalidate() override;
  void Attach(DisplayEvents* events) override;
  DisplayEvents* attached() const override { return events_; }

  void AddDropDownList(int number, int x, int y, int width, int height);
  void AddPushButton(int number, int x, int y, int width, int height, const std::string& caption);
  // The drop-down list `number` of this window, or nullptr.
  GtkComboBoxText* List(int number) const;
  bool HasControl(int number) const { return controls_.count(number) != 0; }
  // A control's place in the client area; empty when there is no such control.
  Rect ControlRect(int number) const;
  // Selects an entry without reporting it as use of the control.
  void SelectQuietly(int control, int index);

  // The pointer relative to the client area, and the button mask, read live
  // from the server. False when the window has no server side.
  bool PointerInClient(int* x, int* y, GdkModifierType* mask) const;
  int client_width() const { return width_; }
  int client_height() const { return height_; }

  GtkWindow* gtk_window() const { return GTK_WINDOW(window_.get()); }
  bool is_active() const { return gtk_window_is_active(gtk_window()) != FALSE; }

 private:
  // The client area's origin inside the top-level GdkWindow.
  void ClientOffset(int* x, int* y) const;
  bool KeepFrame(const Surface& frame);
  void Report(int code, int control);

  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean OnMap(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer self);
  static void OnControl(GtkWidget* widget, gpointer self);
  static void OnPopupShown(GObject* widget, GParamSpec*, gpointer self);

  EventQueue& queue_;
  int width_;
  int height_;
  WidgetPtr window_;
  GtkWidget* client_ = nullptr;  // owned by window_
  std::map<int, GtkWidget*> controls_;  // owned by client_
  bool mapped_ = false;
  bool quiet_ = false;  // set while the program itself changes a control

  // The last presented frame and where it goes in the client area; what the
  // window shows when it is exposed.
  CairoSurfacePtr frame_;
  Rect frame_place_;

  DisplayEvents* events_ = nullptr;
  std::unique_ptr<LockNotices> lock_notices_;
};

}  // namespace texcut
