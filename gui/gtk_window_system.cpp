/*
 * Runs the program's windows, controls, message box and file chooser on GTK 3, and turns GTK's
 * callbacks into events that the caller polls for. Windows live in windows_ by number, and
 * open_order_ holds the same numbers by age; the two must change together, because lookups go from
 * one to the other with at(). New controls go into the newest window, and a control number is
 * searched for from the newest window back. Window signal handlers fill queue_, which EventPoll
 * empties one entry per call, running GTK a single step when it finds nothing there.
 */
#include "gui/gtk_window_system.h"

#include <algorithm>
#include <cstdio>

namespace texcut {
namespace {

// Adwaita's controls are taller than the program's dialogs leave room for.
constexpr const char* kControlStyle =
    ".texcut-control, .texcut-control button {"
    "  min-height: 0; padding-top: 1px; padding-bottom: 1px; font-size: 9pt; }"
    ".texcut-control { padding-left: 4px; padding-right: 4px; }"
    ".texcut-control button { padding-left: 4px; padding-right: 2px; }";

// Event codes for GDK events the program has no use for; clear of the codes
// that mean something.
constexpr int kOtherEventBase = 1000;

// The widget that does the work inside a file chooser dialog.
GtkWidget* FindChooserWidget(GtkWidget* widget) {
  // Depth-first search that stops at the first match; a widget that is neither a chooser nor a
  // container ends its branch with nullptr.
  if (GTK_IS_FILE_CHOOSER_WIDGET(widget)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  GtkWidget* found = nullptr;
  for (GList* c = children; c != nullptr && found == nullptr; c = c->next) {
    found = FindChooserWidget(GTK_WIDGET(c->data));
  }
  // The list cells belong to the caller but the widgets in them do not, so only the list is freed.
  g_list_free(children);
  return found;
}

struct GFreeDeleter {
  void operator()(gchar* p) const { g_free(p); }
};

}  // namespace

GtkFileFilter* MakeFileFilter(const FileFilterText& text) {
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, text.name.c_str());
  for (const std::string& pattern : text.patterns) {
    gtk_file_filter_add_pattern(filter, CaseInsensitivePattern(pattern).c_str());
  }
  return filter;
}

GtkWindowSystem::GtkWindowSystem() {
  // Unlike gtk_init, this returns FALSE when no display opens instead of ending the process.
  has_display_ = gtk_init_check(nullptr, nullptr) != FALSE;
  if (!has_display_) return;
  css_.reset(gtk_css_provider_new());
  gtk_css_provider_load_from_data(css_.get(), kControlStyle, -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(),
                                            GTK_STYLE_PROVIDER(css_.get()),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  // GDK has one event handler, and this replaces it. It keeps a raw pointer to this object, so the
  // destructor has to put GTK's own handler back.
  gdk_event_handler_set(&GtkWindowSystem::OnGdkEvent, this, nullptr);
}

GtkWindowSystem::~GtkWindowSystem() {
  if (!has_display_) return;
  // Windows hold a reference to queue_, which is declared after windows_ and so destroyed before
  // it. Closing them here ensures that no window outlives the queue.
  CloseAllWindows();
  // The handler GTK itself installs, restored as it installs it.
  gdk_event_handler_set(
      reinterpret_cast<GdkEventFunc>(reinterpret_cast<void (*)()>(&gtk_main_do_event)), nullptr,
      nullptr);
  gtk_style_context_remove_provider_for_screen(gdk_screen_get_default(),
                                               GTK_STYLE_PROVIDER(css_.get()));
}

void GtkWindowSystem::OnGdkEvent(GdkEvent* event, gpointer self) {
  auto* system = static_cast<GtkWindowSystem*>(self);
  system->saw_event_ = true;
  system->last_event_type_ = static_cast<int>(event->type);
  // GTK's widgets get their events only through this call; without it no signal handler would run.
  gtk_main_do_event(event);
}

void GtkWindowSystem::Settle() {
  // The round trip makes the server process the requests sent so far, such as unmapping a dialog,
  // before the loop handles what came back.
  gdk_display_sync(gdk_display_get_default());
  for (int i = 0; i < 100 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
}

// Returns nullptr when none of the program's windows has the focus; dialogs then have no parent
// and are centred on the screen.
GtkWindow* GtkWindowSystem::ActiveWindow() const {
  for (auto it = open_order_.rbegin(); it != open_order_.rend(); ++it) {
    const GtkProgramWindow& w = *windows_.at(*it);
    if (w.is_active()) return w.gtk_window();
  }
  return nullptr;
}

void GtkWindowSystem::ShowMessage(const std::string& title, const std::string& text) {
  if (!has_display_) {
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    return;
  }
  GtkWindow* parent = ActiveWindow();
  // The text goes in as an argument to "%s", so a percent sign in it is shown as it is.
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER,
                                             GTK_BUTTONS_OK, "%s", text.c_str());
  WidgetPtr owner(dialog);
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  if (parent == nullptr) gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_dialog_run(GTK_DIALOG(dialog));
  // gtk_dialog_run leaves the dialog in existence, so it is destroyed before Settle, which then
  // handles the events that follow from that.
  owner.reset();
  Settle();
}

std::string GtkWindowSystem::FileRequester(const std::string& title,
                                           const std::string& default_file,
                                           const std::string& pattern, int pattern_index,
                                           FileRequest mode) {
  if (!has_display_) return "";
  const bool open = mode == FileRequest::kOpen;
  GtkWindow* parent = ActiveWindow();
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      title.c_str(), parent, open ? GTK_FILE_CHOOSER_ACTION_OPEN : GTK_FILE_CHOOSER_ACTION_SAVE,
      "_Cancel", GTK_RESPONSE_CANCEL, open ? "_Open" : "_Save", GTK_RESPONSE_ACCEPT, nullptr);
  WidgetPtr owner(dialog);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  if (parent == nullptr) gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  // Choosing an existing file to save to returns its path without a question from the chooser.
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, FALSE);
  gtk_file_chooser_set_local_only(chooser, TRUE);

  const std::vector<FileFilterText> filters = ParseRequesterPattern(pattern);
  for (std::size_t i = 0; i < filters.size(); ++i) {
    GtkFileFilter* filter = MakeFileFilter(filters[i]);
    gtk_file_chooser_add_filter(chooser, filter);
    // The index counts from zero: with three filters, 1 selects the second, while -1 or 3 matches
    // none and selects nothing here. Adding the filter first gives the chooser ownership of the
    // floating object.
    if (static_cast<int>(i) == pattern_index) gtk_file_chooser_set_filter(chooser, filter);
  }

  const DefaultFileParts parts = SplitDefaultFile(default_file);
  if (!parts.folder.empty()) {
    gtk_file_chooser_set_current_folder(chooser, parts.folder.c_str());
  } else {
    const std::unique_ptr<gchar, GFreeDeleter> here(g_get_current_dir());
    gtk_file_chooser_set_current_folder(chooser, here.get());
  }
  // GTK accepts a suggested name only in save mode; open mode goes through the location entry
  // below.
  if (!open && !parts.name.empty()) gtk_file_chooser_set_current_name(chooser, parts.name.c_str());

  gtk_widget_show(dialog);
  if (open && !parts.name.empty()) {
    // The open chooser has no name field until its location entry is asked
    // for; this opens it with the name typed in.
    if (GtkWidget* widget = FindChooserWidget(dialog)) {
      g_signal_emit_by_name(widget, "location-popup", parts.name.c_str());
    }
  }

  std::string result;
  // Cancelling or closing the dialog gives another response, so the result stays empty.
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    const std::unique_ptr<gchar, GFreeDeleter> path(gtk_file_chooser_get_filename(chooser));
    if (path) result = path.get();
  }
  owner.reset();
  Settle();
  return result;
}

DisplayWindow* GtkWindowSystem::OpenWindow(int number, int x, int y, int width, int height,
                                           std::uint32_t flags, const std::string& title) {
  if (!has_display_ || width <= 0 || height <= 0) return nullptr;
  // Reusing a number destroys its old window and makes the new one the latest: opening 1, 2, then
  // 1 again leaves the order 2, 1. Pointers returned earlier for that number become invalid.
  CloseWindow(number);
  auto window = std::make_unique<GtkProgramWindow>(queue_, x, y, width, height,
                                                   (flags & kWindowCentred) != 0, title);
  GtkProgramWindow* shown = window.get();
  windows_[number] = std::move(window);
  open_order_.push_back(number);
  return shown;
}

GtkProgramWindow* GtkWindowSystem::Latest() const {
  return open_order_.empty() ? nullptr : windows_.at(open_order_.back()).get();
}

DisplayWindow* GtkWindowSystem::WindowHandle() { return Latest(); }

void GtkWindowSystem::CloseWindow(int number) {
  const auto it = windows_.find(number);
  if (it == windows_.end()) return;
  open_order_.erase(std::remove(open_order_.begin(), open_order_.end(), number),
                    open_order_.end());
  windows_.erase(it);
}

// Closes the newest first. Every listed number has a window, so each pass shortens the list and
// the loop ends.
void GtkWindowSystem::CloseAllWindows() {
  while (!open_order_.empty()) CloseWindow(open_order_.back());
}

GtkProgramWindow* GtkWindowSystem::WindowOfControl(int control) const {
  for (auto it = open_order_.rbegin(); it != open_order_.rend(); ++it) {
    GtkProgramWindow* w = windows_.at(*it).get();
    if (w->HasControl(control)) return w;
  }
  return nullptr;
}

void GtkWindowSystem::AddDropDownList(int number, int x, int y, int width, int height) {
  if (GtkProgramWindow* w = Latest()) w->AddDropDownList(number, x, y, width, height);
}

void GtkWindowSystem::AppendListEntry(int control, const std::string& text) {
  GtkProgramWindow* w = WindowOfControl(control);
  if (GtkComboBoxText* list = w != nullptr ? w->List(control) : nullptr) {
    gtk_combo_box_text_append_text(list, text.c_str());
  }
}

void GtkWindowSystem::SelectListEntry(int control, int index) {
  // Set quietly, so the program's own selection does not come back as a control event.
  if (GtkProgramWindow* w = WindowOfControl(control)) w->SelectQuietly(control, index);
}

int GtkWindowSystem::SelectedListEntry(int control) {
  GtkProgramWindow* w = WindowOfControl(control);
  GtkComboBoxText* list = w != nullptr ? w->List(control) : nullptr;
  // -1 means either no such list or a list with nothing selected.
  return list != nullptr ? gtk_combo_box_get_active(GTK_COMBO_BOX(list)) : -1;
}

void GtkWindowSystem::AddPushButton(int number, int x, int y, int width, int height,
                                    const std::string& caption) {
  if (GtkProgramWindow* w = Latest()) w->AddPushButton(number, x, y, width, height, caption);
}

Rect GtkWindowSystem::ControlRect(int number) const {
  const GtkProgramWindow* w = WindowOfControl(number);
  return w != nullptr ? w->ControlRect(number) : Rect{};
}

// The queue must not be empty. Only a control event updates event_control_, so after control 7 and
// then a close event, EventControl still returns 7.
int GtkWindowSystem::PopEvent() {
  const PendingEvent e = queue_.front();
  queue_.pop_front();
  if (e.code == kControlEvent) event_control_ = e.control;
  return e.code;
}

int GtkWindowSystem::EventPoll() {
  if (!queue_.empty()) return PopEvent();
  if (!has_display_) return kNoEvent;
  // gtk_events_pending() cannot tell: once anything is drawn it stays true
  // for completions that never become events. The hook can.
  saw_event_ = false;
  // FALSE keeps this from blocking. One step may queue several events; the rest wait for later
  // calls.
  g_main_context_iteration(nullptr, FALSE);
  if (!queue_.empty()) return PopEvent();
  // An event that led to no report still returns a code: GDK_MOTION_NOTIFY, type 3, gives 1003.
  return saw_event_ ? kOtherEventBase + last_event_type_ : kNoEvent;
}

int GtkWindowSystem::ClientCursor(CursorAxis axis) {
  const GtkProgramWindow* w = Latest();
  int x = 0, y = 0;
  GdkModifierType mask{};
  if (w == nullptr || !w->PointerInClient(&x, &y, &mask)) return -1;
  // Both far edges count as inside: at width 320, x = 320 is accepted and 321 gives -1, whichever
  // axis was asked for.
  if (x < 0 || x > w->client_width() || y < 0 || y > w->client_height()) return -1;
  return axis == CursorAxis::kX ? x : y;
}

int GtkWindowSystem::LeftButtonDown() {
  if (!has_display_) return 0;
  GdkModifierType mask{};
  if (const GtkProgramWindow* w = Latest()) {
    int x = 0, y = 0;
    // Only the mask matters here, so a press counts even with the pointer outside the client area.
    if (!w->PointerInClient(&x, &y, &mask)) return 0;
  } else {
    GdkDisplay* display = gdk_display_get_default();
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    gdk_window_get_device_position(gdk_get_default_root_window(), pointer, nullptr, nullptr,
                                   &mask);
  }
  return (mask & GDK_BUTTON1_MASK) != 0 ? 1 : 0;
}

void GtkWindowSystem::Pause(int milliseconds) {
  // Converted before multiplying, since 3000000 ms times 1000 would overflow a 32-bit int. The
  // thread sleeps throughout, so no events are handled meanwhile.
  if (milliseconds > 0) g_usleep(static_cast<gulong>(milliseconds) * 1000);
}

}  // namespace texcut
