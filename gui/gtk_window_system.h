#pragma once

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/dialog_text.h"
#include "gui/gtk_program_window.h"
#include "app/window_system.h"

namespace texcut {

// A file filter for a GTK file chooser that matches the given patterns
// without regard to case. Floating, as gtk_file_filter_new gives it.
GtkFileFilter* MakeFileFilter(const FileFilterText& text);

// The window system on GTK 3. One thread calls everything, the thread that
// made it.
class GtkWindowSystem final : public WindowSystem {
 public:
  // Initialises GTK (again is harmless). Without a display the object still
  // exists: messages then go to standard error and nothing opens.
  GtkWindowSystem();
  ~GtkWindowSystem() override;
  GtkWindowSystem(const GtkWindowSystem&) = delete;
  GtkWindowSystem& operator=(const GtkWindowSystem&) = delete;

  // A display could be opened.
  bool has_display() const { return has_display_; }

  void ShowMessage(const std::string& title, const std::string& text) override;
  std::string FileRequester(const std::string& title, const std::string& default_file,
                            const std::string& pattern, int pattern_index,
                            FileRequest mode) override;

  DisplayWindow* OpenWindow(int number, int x, int y, int width, int height, std::uint32_t flags,
                            const std::string& title) override;
  DisplayWindow* WindowHandle() override;
  void CloseWindow(int number) override;
  void CloseAllWindows() override;

  void AddDropDownList(int number, int x, int y, int width, int height) override;
  void AppendListEntry(int control, const std::string& text) override;
  void SelectListEntry(int control, int index) override;
  int SelectedListEntry(int control) override;
  void AddPushButton(int number, int x, int y, int width, int height,
                     const std::string& caption) override;

  int EventPoll() override;
  int EventControl() override { return event_control_; }

  int ClientCursor(CursorAxis axis) override;
  int LeftButtonDown() override;
  void Pause(int milliseconds) override;

  // Where control `number` sits in its window's client area; empty when
  // there is none.
  Rect ControlRect(int number) const;

 private:
  struct CssProviderUnref {
    void operator()(GtkCssProvider* p) const { g_object_unref(p); }
  };

  static void OnGdkEvent(GdkEvent* event, gpointer self);
  GtkProgramWindow* Latest() const;
  GtkProgramWindow* WindowOfControl(int control) const;
  GtkWindow* ActiveWindow() const;
  int PopEvent();
  // Handles what is pending, a bounded number of times, so a closed dialog
  // is gone from the screen before the caller goes on.
  void Settle();

  bool has_display_ = false;
  std::unique_ptr<GtkCssProvider, CssProviderUnref> css_;
  std::map<int, std::unique_ptr<GtkProgramWindow>> windows_;
  std::vector<int> open_order_;  // window numbers, oldest first
  EventQueue queue_;
  int event_control_ = 0;
  bool saw_event_ = false;
  int last_event_type_ = 0;
};

}  // namespace texcut
