/*
 * Puts the precise editor into a GTK window. Pointer, key and header-bar events go to editor_,
 * which holds the corners, settings and view and calls back into this class to redraw, ask,
 * preview, save and close. Exact previews and saves run on workers; their results come back
 * through idle callbacks, so widgets are touched from the main loop alone. Drawing goes through
 * two cached images, one of the picture in the current view and one of the whole frame. Tearing
 * down needs an order: workers first, then pending idle callbacks, then the widgets.
 */
#include "gui/precise_window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "app/corner_file.h"
#include "app/precise/status_line.h"
#include "gui/gtk_window_system.h"

namespace texcut {

namespace {

// The preview column's width in logical pixels.
constexpr int kPreviewSide = 320;
// BuildHeaderBar preselects an entry by its index, so putting a size in before 1024 also changes
// the default.
constexpr const char* kSizes[] = {"64", "128", "256", "512", "1024", "2048", "4096"};

// Marks an entry whose text is not understood.
void MarkError(GtkWidget* widget, bool error) {
  // Set or cleared at each change of the settings, so an entry loses its mark as soon as its text
  // parses again.
  GtkStyleContext* style = gtk_widget_get_style_context(widget);
  if (error) {
    gtk_style_context_add_class(style, GTK_STYLE_CLASS_ERROR);
  } else {
    gtk_style_context_remove_class(style, GTK_STYLE_CLASS_ERROR);
  }
}

// Works for combo boxes made with an entry, where the entry is the box's child; mapping_ has none.
// The text is copied, since the entry keeps ownership of its own buffer.
std::string EntryText(GtkWidget* combo) {
  return gtk_entry_get_text(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(combo))));
}

// The three flags are filled by position: Shift, Control, Alt. Other bits of the state, such as
// Caps Lock or held mouse buttons, are dropped. Shift (1) with Control (4) gives state 5 and so
// {true, true, false}.
Modifiers ModifiersOf(guint state) {
  return {(state & GDK_SHIFT_MASK) != 0, (state & GDK_CONTROL_MASK) != 0,
          (state & GDK_MOD1_MASK) != 0};
}

// Folds the keyvals that mean the same to the editor into one key. Shift+Tab arrives as
// ISO_Left_Tab, '+' shares a key with '=' on many layouts, and letters come as capitals under
// Shift or Caps Lock. An unknown key gives nullopt, which OnKey leaves to GTK.
std::optional<EditorKey> KeyOf(guint keyval) {
  switch (keyval) {
    case GDK_KEY_Tab: case GDK_KEY_ISO_Left_Tab: case GDK_KEY_KP_Tab: return EditorKey::kTab;
    case GDK_KEY_Left: case GDK_KEY_KP_Left: return EditorKey::kLeft;
    case GDK_KEY_Right: case GDK_KEY_KP_Right: return EditorKey::kRight;
    case GDK_KEY_Up: case GDK_KEY_KP_Up: return EditorKey::kUp;
    case GDK_KEY_Down: case GDK_KEY_KP_Down: return EditorKey::kDown;
    case GDK_KEY_Return: case GDK_KEY_KP_Enter: return EditorKey::kEnter;
    case GDK_KEY_Escape: return EditorKey::kEscape;
    case GDK_KEY_space: return EditorKey::kSpace;
    case GDK_KEY_0: case GDK_KEY_KP_0: return EditorKey::kZero;
    case GDK_KEY_plus: case GDK_KEY_equal: case GDK_KEY_KP_Add: return EditorKey::kPlus;
    case GDK_KEY_minus: case GDK_KEY_KP_Subtract: return EditorKey::kMinus;
    case GDK_KEY_z: case GDK_KEY_Z: return EditorKey::kZ;
    case GDK_KEY_s: case GDK_KEY_S: return EditorKey::kS;
    default: return std::nullopt;
  }
}

// Corner labels: a dark pill with the corner's name, readable on any picture.
void Label(cairo_t* cr, double x, double y, const char* text, bool strong) {
  // Saving and restoring keeps the caller's font and colour. The path is not part of the saved
  // state, so the current point that cairo_show_text leaves behind outlives this call.
  cairo_save(cr);
  cairo_select_font_face(cr, "Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  cairo_set_font_size(cr, 12);
  cairo_text_extents_t e;
  cairo_text_extents(cr, text, &e);
  // (x, y) is the pill's top left corner. The text has 4 pixels of room on either side and its
  // baseline 12 pixels down in a height of 16.
  const double w = e.x_advance + 8, h = 16;
  cairo_rectangle(cr, x, y, w, h);
  cairo_set_source_rgba(cr, strong ? 0.75 : 0, 0, 0, 0.8);
  cairo_fill(cr);
  cairo_move_to(cr, x + 4, y + 12);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_show_text(cr, text);
  cairo_restore(cr);
}

// Takes 0xRRGGBB: 0xFF8000 gives red 1, green 128 / 255 = 0.502 and blue 0.
void SetColour(cairo_t* cr, unsigned rgb) {
  cairo_set_source_rgb(cr, ((rgb >> 16) & 255) / 255.0, ((rgb >> 8) & 255) / 255.0,
                       (rgb & 255) / 255.0);
}

}  // namespace

// editor_ is handed *this while no widget exists, so a callback may come early: Redraw and
// PreviewDue test area_ and worker_ for null because of that. The widgets follow, then the
// workers, and the window is shown last.
PreciseWindow::PreciseWindow(const EditorPicture& picture, std::optional<Quad> corners,
                             PreciseWindowProbe probe)
    : picture_(picture),
      probe_(std::move(probe)),
      editor_(*this, picture.path(), picture.image().width(), picture.image().height(), corners,
              picture.turned()) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // Some display servers name no primary monitor, so the first one stands in. With no monitor at
  // all the 1280 x 800 default stays, and the window opens at 1024 x 640.
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  GdkRectangle area{0, 0, 1280, 800};
  if (monitor != nullptr) gdk_monitor_get_workarea(monitor, &area);
  gtk_window_set_default_size(gtk_window(), area.width * 4 / 5, area.height * 4 / 5);
  gtk_window_set_position(gtk_window(), GTK_WIN_POS_CENTER);
  // Comes before the window is shown, because GTK wants a custom title bar set before the window
  // is realised. It also makes the undo and redo buttons that Redraw updates.
  BuildHeaderBar();

  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window_), column);
  error_bar_ = gtk_info_bar_new();
  gtk_info_bar_set_message_type(GTK_INFO_BAR(error_bar_), GTK_MESSAGE_ERROR);
  gtk_info_bar_set_show_close_button(GTK_INFO_BAR(error_bar_), TRUE);
  // The close button emits "response" with the bar as first argument, which is what
  // gtk_widget_hide takes; the further arguments go unused.
  g_signal_connect(error_bar_, "response", G_CALLBACK(gtk_widget_hide), nullptr);
  error_label_ = gtk_label_new("");
  gtk_label_set_line_wrap(GTK_LABEL(error_label_), TRUE);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(error_bar_))),
                    error_label_);
  gtk_box_pack_start(GTK_BOX(column), error_bar_, FALSE, FALSE, 0);

  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_box_pack_start(GTK_BOX(column), row, TRUE, TRUE, 0);
  area_ = gtk_drawing_area_new();
  // A drawing area takes no focus by default. This one must, because the size and aspect entries
  // hand the focus back to it.
  gtk_widget_set_can_focus(area_, TRUE);
  // A drawing area is sent input events only for the masks asked for here, so a new input handler
  // on it may need its mask added too.
  gtk_widget_add_events(area_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                   GDK_POINTER_MOTION_MASK | GDK_SCROLL_MASK |
                                   GDK_LEAVE_NOTIFY_MASK | GDK_KEY_PRESS_MASK |
                                   GDK_KEY_RELEASE_MASK);
  g_signal_connect(area_, "draw", G_CALLBACK(OnDraw), this);
  g_signal_connect(area_, "button-press-event", G_CALLBACK(OnButton), this);
  g_signal_connect(area_, "button-release-event", G_CALLBACK(OnButton), this);
  g_signal_connect(area_, "motion-notify-event", G_CALLBACK(OnMotion), this);
  g_signal_connect(area_, "scroll-event", G_CALLBACK(OnScroll), this);
  g_signal_connect(area_, "leave-notify-event", G_CALLBACK(OnLeave), this);
  // Connected before the window is shown, so the first allocation already tells the editor its
  // size. The scale factor has a signal of its own because it can change while the size in logical
  // pixels stays the same.
  g_signal_connect(area_, "size-allocate", G_CALLBACK(OnSizeAllocate), this);
  g_signal_connect(area_, "notify::scale-factor", G_CALLBACK(OnScaleChanged), this);
  gtk_box_pack_start(GTK_BOX(row), area_, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(row), gtk_separator_new(GTK_ORIENTATION_VERTICAL), FALSE, FALSE, 0);

  GtkWidget* side = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_container_set_border_width(GTK_CONTAINER(side), 8);
  GtkWidget* heading = gtk_label_new(nullptr);
  gtk_label_set_markup(GTK_LABEL(heading), "<b>Preview</b>");
  gtk_box_pack_start(GTK_BOX(side), heading, FALSE, FALSE, 0);
  preview_area_ = gtk_drawing_area_new();
  // The 24 extra pixels below the square hold the caption that OnPreviewDraw writes.
  gtk_widget_set_size_request(preview_area_, kPreviewSide, kPreviewSide + 24);
  g_signal_connect(preview_area_, "draw", G_CALLBACK(OnPreviewDraw), this);
  gtk_box_pack_start(GTK_BOX(side), preview_area_, FALSE, FALSE, 0);
  GtkWidget* legend = gtk_label_new(
      "P1 top left, P2 top right, P3 bottom right, P4 bottom left: each corner of the "
      "texture is labelled as its handle in the picture.");
  gtk_label_set_line_wrap(GTK_LABEL(legend), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(legend), 36);
  gtk_box_pack_start(GTK_BOX(side), legend, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), side, FALSE, FALSE, 0);

  // Drawn, not a label: new text in a label lays the whole window out again,
  // on every pointer move of a drag.
  status_ = gtk_drawing_area_new();
  gtk_widget_set_size_request(status_, -1, 24);
  g_signal_connect(status_, "draw", G_CALLBACK(OnStatusDraw), this);
  gtk_box_pack_start(GTK_BOX(column), status_, FALSE, FALSE, 0);

  // Keys are caught on the window, ahead of its default handling, so shortcuts work whichever
  // widget has the focus. The price is that OnKey must itself let keys through to a focused entry.
  g_signal_connect(window_, "key-press-event", G_CALLBACK(OnKey), this);
  g_signal_connect(window_, "key-release-event", G_CALLBACK(OnKey), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(OnDelete), this);

  // The callback just queues an idle call, which GLib allows from any thread; OnSaveDone then
  // takes the outcome in the main loop.
  save_worker_ = std::make_unique<SaveWorker>([this] { g_idle_add(OnSaveDone, this); });
  // The flag folds signals together: if three results finish before the main loop gets round to
  // them, the first exchange returns false and queues OnWorkerReady, and the other two find true
  // and queue nothing.
  worker_ = std::make_unique<PreviewWorker>(picture_.pyramid(), [this] {
    if (!worker_signalled_.exchange(true)) g_idle_add(OnWorkerReady, this);
  });

  gtk_widget_show_all(window_);
  // gtk_widget_show_all has just shown the bar along with the rest, so it is hidden again until
  // there is a message.
  gtk_widget_hide(error_bar_);
  gtk_widget_hide(saving_spinner_);
  gtk_widget_grab_focus(area_);
  Redraw();
  // The first preview once the picture is on screen: opening waits for
  // nothing but the picture.
  g_idle_add_full(G_PRIORITY_LOW,
                  +[](gpointer self) -> gboolean {
                    // The source carries this as its user data, so the destructor's sweep finds
                    // and removes it if the window goes before it has run.
                    static_cast<PreciseWindow*>(self)->PreviewDue(true);
                    return G_SOURCE_REMOVE;
                  },
                  this, nullptr);
}

// The order matters. Once both workers are gone nothing can queue another idle call, so the loop
// below leaves none behind that would run on a destroyed object.
PreciseWindow::~PreciseWindow() {
  worker_.reset();  // joined: no more idle callbacks are added
  save_worker_.reset();  // waits for a save under way: no texture half written
  // One call removes at most one source and returns FALSE when none is left, hence the loop. It
  // finds them by their user data, so an idle call queued with another pointer would be missed.
  while (g_source_remove_by_user_data(this)) {
  }
  gtk_widget_destroy(window_);
}

// Fills the title bar, the menu and the output settings. Items packed at the end run from the
// right edge inwards, so on screen the order is size, aspect, mapping, spinner, Save, menu.
// Default values are set before their change handlers are connected, so building does not call
// into the editor.
void PreciseWindow::BuildHeaderBar() {
  GtkWidget* bar = gtk_header_bar_new();
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(bar), TRUE);
  const std::string name = std::filesystem::path(picture_.path()).filename().string();
  gtk_header_bar_set_title(GTK_HEADER_BAR(bar), ("texcut: " + name).c_str());
  // The window gets the title as well as the header bar, since window lists and task switchers
  // read the window's own.
  gtk_window_set_title(gtk_window(), ("texcut: " + name).c_str());
  gtk_header_bar_set_subtitle(GTK_HEADER_BAR(bar), "precise editor");
  gtk_window_set_titlebar(gtk_window(), bar);

  undo_ = ActionButton("edit-undo-symbolic", "Undo (Ctrl+Z)",
                       G_CALLBACK(+[](GtkButton*, PreciseWindow* w) { w->editor_.Undo(); }));
  redo_ = ActionButton("edit-redo-symbolic", "Redo (Ctrl+Shift+Z)",
                       G_CALLBACK(+[](GtkButton*, PreciseWindow* w) { w->editor_.Redo(); }));
  GtkWidget* previous = ActionButton(
      "go-previous-symbolic", "Previous corner (Shift+Tab)",
      G_CALLBACK(+[](GtkButton*, PreciseWindow* w) { w->editor_.SelectNext(-1); }));
  GtkWidget* next = ActionButton(
      "go-next-symbolic", "Next corner (Tab)",
      G_CALLBACK(+[](GtkButton*, PreciseWindow* w) { w->editor_.SelectNext(1); }));
  GtkWidget* zoom_out = ActionButton(
      "zoom-out-symbolic", "Zoom out (Ctrl+-, wheel)",
      G_CALLBACK(+[](GtkButton*, PreciseWindow* w) { w->editor_.ZoomOut(); }));
  GtkWidget* zoom_in = ActionButton(
      "zoom-in-symbolic", "Zoom in (Ctrl++, wheel)",
      G_CALLBACK(+[](GtkButton*, PreciseWindow* w) { w->editor_.ZoomIn(); }));
  GtkWidget* fit = ActionButton(
      "zoom-fit-best-symbolic", "Fit the picture (0, double click with the middle button)",
      G_CALLBACK(+[](GtkButton*, PreciseWindow* w) { w->editor_.Fit(); }));
  for (GtkWidget* b : {undo_, redo_, previous, next, zoom_out, zoom_in, fit}) {
    gtk_header_bar_pack_start(GTK_HEADER_BAR(bar), b);
  }

  // The nudges and leaving, each with its key.
  GtkWidget* menu = gtk_menu_new();
  struct Nudge {
    const char* text;
    double dx, dy;
  };
  // Static because the menu items keep pointers into this table, which are read long after this
  // function has returned.
  static const Nudge nudges[] = {
      {"Move corner left (Left)", -1, 0},  {"Move corner right (Right)", 1, 0},
      {"Move corner up (Up)", 0, -1},      {"Move corner down (Down)", 0, 1},
      {"Move corner 10 left (Shift+Left)", -10, 0},  {"Move corner 10 right (Shift+Right)", 10, 0},
      {"Move corner 10 up (Shift+Up)", 0, -10},      {"Move corner 10 down (Shift+Down)", 0, 10},
      {"Move corner 0.1 left (Alt+Left)", -0.1, 0},  {"Move corner 0.1 right (Alt+Right)", 0.1, 0},
      {"Move corner 0.1 up (Alt+Up)", 0, -0.1},      {"Move corner 0.1 down (Alt+Down)", 0, 0.1},
  };
  for (const Nudge& n : nudges) {
    GtkWidget* item = gtk_menu_item_new_with_label(n.text);
    // The item stores the address of its table row and the handler reads it back. The const_cast
    // is there for GLib's untyped pointer; the row is not written through it.
    g_object_set_data(G_OBJECT(item), "nudge", const_cast<Nudge*>(&n));
    g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* item, PreciseWindow* w) {
                       const auto* n = static_cast<const Nudge*>(g_object_get_data(G_OBJECT(item), "nudge"));
                       w->editor_.Nudge(n->dx, n->dy);
                     }),
                     this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
  corner_file_item_ =
      gtk_check_menu_item_new_with_label("Save the corners beside the texture (NAME.texcut.json)");
  // Ticked before "toggled" is connected, so the editor is not told of this default.
  // SetWriteCornerFile sets the tick and the editor together.
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(corner_file_item_), TRUE);
  gtk_widget_set_tooltip_text(corner_file_item_,
                              "A corner file lets texcut --precise and texcut-cli extract --job "
                              "make the same cut again");
  g_signal_connect(corner_file_item_, "toggled",
                   G_CALLBACK(+[](GtkCheckMenuItem* item, PreciseWindow* w) {
                     w->editor_.SetWriteCornerFile(gtk_check_menu_item_get_active(item));
                   }),
                   this);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), corner_file_item_);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
  GtkWidget* leave = gtk_menu_item_new_with_label("Leave without saving (Escape)");
  g_signal_connect(leave, "activate",
                   G_CALLBACK(+[](GtkMenuItem*, PreciseWindow* w) { w->editor_.Leave(); }), this);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), leave);
  // The menu pops up in a window of its own, so the show_all on the main window would not reach
  // its items.
  gtk_widget_show_all(menu);
  GtkWidget* more = gtk_menu_button_new();
  gtk_menu_button_set_popup(GTK_MENU_BUTTON(more), menu);
  gtk_widget_set_tooltip_text(more, "More actions");
  gtk_widget_set_focus_on_click(more, FALSE);
  gtk_header_bar_pack_end(GTK_HEADER_BAR(bar), more);

  save_ = gtk_button_new_with_mnemonic("_Save…");
  gtk_style_context_add_class(gtk_widget_get_style_context(save_), "suggested-action");
  gtk_widget_set_tooltip_text(save_, "Save the texture (Enter, Ctrl+S)");
  gtk_widget_set_focus_on_click(save_, FALSE);
  g_signal_connect(save_, "clicked",
                   G_CALLBACK(+[](GtkButton*, PreciseWindow* w) { w->editor_.Save(); }), this);
  gtk_header_bar_pack_end(GTK_HEADER_BAR(bar), save_);
  // Turns while a save runs on its worker thread.
  saving_spinner_ = gtk_spinner_new();
  gtk_widget_set_tooltip_text(saving_spinner_, "Saving…");
  // Keeps the window's show_all from showing the spinner; StartSave shows it by name.
  gtk_widget_set_no_show_all(saving_spinner_, TRUE);
  gtk_header_bar_pack_end(GTK_HEADER_BAR(bar), saving_spinner_);

  mapping_ = gtk_combo_box_text_new();
  // The order is relied on elsewhere: SettingsChanged and ApplySettings take index 1 as classic
  // and 0 as projective.
  gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(mapping_), "projective");
  gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(mapping_), "classic");
  gtk_combo_box_set_active(GTK_COMBO_BOX(mapping_), 0);
  gtk_widget_set_tooltip_text(mapping_, "Mapping: projective (true perspective) or classic "
                                        "(two triangles, N x N)");
  aspect_ = gtk_combo_box_text_new_with_entry();
  gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(aspect_), "auto");
  gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(aspect_), "square");
  gtk_combo_box_set_active(GTK_COMBO_BOX(aspect_), 0);
  gtk_entry_set_width_chars(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(aspect_))), 7);
  gtk_widget_set_tooltip_text(aspect_, "Aspect: auto (from the corners), square, or a typed "
                                       "ratio such as 4:3 or 1.5");
  size_ = gtk_combo_box_text_new_with_entry();
  for (const char* s : kSizes) gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(size_), s);
  gtk_combo_box_set_active(GTK_COMBO_BOX(size_), 4);  // 1024
  gtk_entry_set_width_chars(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(size_))), 10);
  gtk_widget_set_tooltip_text(size_, "Output size: N (the longer side with an aspect), or a "
                                     "typed W x H such as 2048x1024, up to 16384");
  // In a box with an entry "changed" comes for typing as well as for a choice from the list, so
  // SettingsChanged has to cope with half-typed text.
  for (GtkWidget* w : {mapping_, aspect_, size_}) {
    g_signal_connect(w, "changed",
                     G_CALLBACK(+[](GtkComboBox*, PreciseWindow* self) { self->SettingsChanged(); }),
                     this);
    gtk_header_bar_pack_end(GTK_HEADER_BAR(bar), w);
  }
  for (GtkWidget* w : {aspect_, size_}) {
    // Enter in an entry gives the focus back to the picture. OnKey passes the key on while an
    // entry has the focus, so this Enter does not start a save.
    g_signal_connect(gtk_bin_get_child(GTK_BIN(w)), "activate",
                     G_CALLBACK(+[](GtkEntry*, PreciseWindow* self) {
                       gtk_widget_grab_focus(self->area_);
                     }),
                     this);
  }
}

// The window goes along as user data, which is why the handlers take (GtkButton*, PreciseWindow*).
// A click does not move the focus, so the arrow keys go on working on the picture.
GtkWidget* PreciseWindow::ActionButton(const char* icon, const char* tooltip, GCallback clicked) {
  GtkWidget* b = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(b, tooltip);
  gtk_widget_set_focus_on_click(b, FALSE);
  g_signal_connect(b, "clicked", clicked, this);
  return b;
}

// Reads the three boxes afresh whichever one changed. It starts from the editor's present
// settings, so a field that does not parse keeps its last good value while the others take effect.
void PreciseWindow::SettingsChanged() {
  OutputSettings s = editor_.settings();
  s.mapping = gtk_combo_box_get_active(GTK_COMBO_BOX(mapping_)) == 1 ? Mapping::kClassic
                                                                     : Mapping::kProjective;
  std::string size = EntryText(size_);
  // Makes "2048 X 1024" into "2048x1024" before parsing. The entry itself keeps the text as typed.
  std::replace(size.begin(), size.end(), 'X', 'x');
  size.erase(std::remove(size.begin(), size.end(), ' '), size.end());
  const auto request = ParseSizeRequest(size);
  MarkError(gtk_bin_get_child(GTK_BIN(size_)), !request);
  if (request) s.size = *request;
  const std::string aspect = EntryText(aspect_);
  bool aspect_ok = true;
  if (aspect == "auto") {
    s.aspect = AspectRule::kAuto;
  } else if (aspect == "square") {
    s.aspect = AspectRule::kSquare;
  } else if (const auto ratio = ParseRatio(aspect)) {
    // The ratio is replaced only together with this rule; under auto or square the previous number
    // stays in s.ratio. The two words are matched exactly, so "Auto" would be tried as a ratio.
    s.aspect = AspectRule::kFixed;
    s.ratio = *ratio;
  } else {
    aspect_ok = false;
  }
  MarkError(gtk_bin_get_child(GTK_BIN(aspect_)), !aspect_ok);
  // A typed W x H leaves nothing for the aspect to decide.
  gtk_widget_set_sensitive(aspect_, !(s.size.width && s.size.height));
  // Sent even when a field is marked as wrong: s then holds the earlier value for that field.
  editor_.SetSettings(s);
}

// If the editor closed before the loop began, gtk_main would have nobody left to quit it, so Run
// returns at once. running_ tells Close whether there is a loop to end.
void PreciseWindow::Run() {
  if (closed_) return;
  running_ = true;
  gtk_main();
  running_ = false;
}

// ---- EditorHost --------------------------------------------------------------

void PreciseWindow::Redraw() {
  if (area_ == nullptr) return;  // still being built
  QueuePictureDraw();
  // The text is formatted here and kept; OnStatusDraw just draws it, so a repaint of the window
  // does not format it again.
  status_text_ = FormatStatus(editor_);
  gtk_widget_queue_draw(status_);
  gtk_widget_set_sensitive(undo_, editor_.can_undo());
  gtk_widget_set_sensitive(redo_, editor_.can_redo());
}

// Where the overlay draws, in logical pixels: the quad with its handles and
// labels, and the loupe.
GdkRectangle PreciseWindow::OverlayBounds(const Scene& scene) {
  // Must cover what DrawOverlay paints around a corner: a label starts up to 32 pixels to the left
  // and 24 above, and the ring reaches 7 + 3.5 + 1 = 11.5. With too small a value a moving corner
  // leaves traces behind.
  constexpr double kReach = 36;  // handle, ring and label beyond a corner
  double x0 = scene.outline[0].x, y0 = scene.outline[0].y, x1 = x0, y1 = y0;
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
  // Converting a double beyond int's range is undefined. After clamping, the width is at most 2e6
  // + 1, which fits.
  x0 = std::clamp(x0, -big, big);
  y0 = std::clamp(y0, -big, big);
  x1 = std::clamp(x1, -big, big);
  y1 = std::clamp(y1, -big, big);
  // The extra 1 makes up for rounding the origin down. For x from 10.4 to 20.2 the origin is 10
  // and the width ceil(9.8) + 1 = 11, which reaches 21; without it the area would stop at 20.
  return {static_cast<int>(std::floor(x0)), static_cast<int>(std::floor(y0)),
          static_cast<int>(std::ceil(x1 - x0)) + 1, static_cast<int>(std::ceil(y1 - y0)) + 1};
}

void PreciseWindow::QueuePictureDraw() {
  // While the view stands still only the overlay moves: what it covered
  // before and covers now is drawn again, not the whole picture.
  const Scene scene = BuildScene(editor_);
  const GdkRectangle now = OverlayBounds(scene);
  const ViewTransform& v = editor_.view();
  // The same five numbers as in ViewImage, and the two must stay alike. Width and scale share one
  // slot: width 800 at scale 2 gives 6402, so a change of either changes the key.
  const double key[5] = {v.origin().x, v.origin().y, v.zoom(), v.width() * 8 + v.scale(),
                         v.height()};
  // Both halves are needed: without earlier bounds there is nothing to clean up, and before the
  // first paint there is no view image to reuse. A view that moved changes the key and has
  // everything drawn again.
  if (overlay_drawn_ && view_image_ && std::equal(key, key + 5, view_key_)) {
    GdkRectangle both;
    gdk_rectangle_union(&overlay_bounds_, &now, &both);
    gtk_widget_queue_draw_area(area_, both.x, both.y, both.width, both.height);
  } else {
    gtk_widget_queue_draw(area_);
  }
  // Kept after a full redraw too, so that the next small move knows which area to restore.
  overlay_bounds_ = now;
  overlay_drawn_ = true;
}

// In device pixels: 320 at scale 1, 640 at scale 2.
std::int32_t PreciseWindow::PreviewSide() const {
  return kPreviewSide * gtk_widget_get_scale_factor(preview_area_);
}

// Called with exact while the corners rest and without it during a drag. Exact previews go to the
// worker and arrive later; fast ones are rendered before this returns. An exact_wanted_ of 0 means
// that no worker result is awaited.
void PreciseWindow::PreviewDue(bool exact) {
  if (worker_ == nullptr) return;
  const OutputPlan& plan = editor_.plan();
  // No output size means no texture to show. Clearing exact_wanted_ keeps a result still under way
  // from reappearing over the empty preview.
  if (!plan.size) {
    exact_wanted_ = 0;
    ShowPreview(std::nullopt, true);
    return;
  }
  // While dragging, half the preview's pixels each way, shown enlarged: a
  // quarter of the samples on every pointer move.
  PreviewRequest request{editor_.corners(), editor_.settings().mapping, *plan.size,
                         exact ? PreviewSide() : PreviewSide() / 2, exact};
  if (exact) {
    // Remembers the number of the newest request; TakeWorkerResult compares results with it, so an
    // older one that finishes late is dropped.
    exact_wanted_ = worker_->Post(request);
    return;
  }
  // A fast one now, on this thread; an exact one still coming is stale.
  exact_wanted_ = 0;
  ShowPreview(RenderPreview(picture_.pyramid(), request), false);
}

// If request 5 is under way and a drag sets exact_wanted_ to 0, result 5 no longer matches and is
// discarded instead of replacing the newer fast preview.
void PreciseWindow::TakeWorkerResult() {
  auto result = worker_->Take();
  if (result && result->first == exact_wanted_) ShowPreview(std::move(result->second), true);
}

gboolean PreciseWindow::OnWorkerReady(gpointer self) {
  auto* w = static_cast<PreciseWindow*>(self);
  // Cleared before the result is taken. A result that finishes just after the take can then queue
  // another call; cleared afterwards, its signal would be lost.
  w->worker_signalled_ = false;
  w->TakeWorkerResult();
  return G_SOURCE_REMOVE;
}

void PreciseWindow::ShowPreview(std::optional<RectifiedImage> image, bool exact) {
  // The surface borrows the memory of preview_pixels_, so it has to go before the pixels are
  // replaced.
  preview_.reset();
  preview_pixels_ = std::move(image);
  preview_exact_ = exact;
  if (preview_pixels_) {
    const int scale = gtk_widget_get_scale_factor(preview_area_);
    // Cairo makes no copy of this buffer: preview_pixels_ must stay put for as long as preview_
    // exists. A row is width * 4 bytes, with 4 bytes to an RGB24 pixel.
    preview_.reset(cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(preview_pixels_->row(0)), CAIRO_FORMAT_RGB24,
        preview_pixels_->width(), preview_pixels_->height(), preview_pixels_->width() * 4));
    // Device pixels per preview pixel: a fast one may be smaller than the
    // exact one and is shown as large.
    const OutputSize shown = PreviewSize(editor_.plan().size.value_or(OutputSize{1, 1}), PreviewSide());
    // At scale 1, a fast square preview 160 wide, shown in place of an exact one of 320, gets 1 *
    // 160 / 320 = 0.5. Drawn at half a pixel per unit it covers 320 again. The max keeps a zero
    // width from dividing.
    preview_density_ = exact ? scale
                             : static_cast<double>(scale) * preview_pixels_->width() /
                                   std::max(shown.width, 1);
    cairo_surface_set_device_scale(preview_.get(), preview_density_, preview_density_);
  }
  gtk_widget_queue_draw(preview_area_);
  if (probe_.preview_shown) probe_.preview_shown(exact);
}

// Runs the dialog to its end and returns the chosen path, or an empty string when it is cancelled.
// The chooser itself asks before an existing file is replaced.
std::string PreciseWindow::AskSavePath(const std::string& folder, const std::string& name) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      "Save texture", gtk_window(), GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel", GTK_RESPONSE_CANCEL,
      "_Save", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_add_filter(chooser,
                              MakeFileFilter({"Textures (PNG, BMP, TGA)", {"*.png", "*.bmp", "*.tga"}}));
  gtk_file_chooser_add_filter(chooser, MakeFileFilter({"All files", {"*"}}));
  // With no folder given, GTK's own choice of starting folder stands.
  if (!folder.empty()) gtk_file_chooser_set_current_folder(chooser, folder.c_str());
  gtk_file_chooser_set_current_name(chooser, name.c_str());
  std::string result;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    if (gchar* path = gtk_file_chooser_get_filename(chooser)) {
      result = path;
      g_free(path);
    }
  }
  gtk_widget_destroy(dialog);
  return result;
}

bool PreciseWindow::AskLeaveUnsaved() {
  GtkWidget* dialog = gtk_message_dialog_new(gtk_window(), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                             GTK_BUTTONS_NONE, "Leave without saving?");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog),
                                           "The corners were moved since they were last saved.");
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Stay", GTK_RESPONSE_CANCEL, "_Leave",
                         GTK_RESPONSE_ACCEPT, nullptr);
  // Enter therefore means Stay. Closing the box with Escape or from its frame gives yet another
  // response, and since just Leave counts as ACCEPT, that stays as well.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  const bool leave = gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT;
  gtk_widget_destroy(dialog);
  return leave;
}

void PreciseWindow::ShowError(const std::string& text) {
  std::fprintf(stderr, "texcut: %s\n", text.c_str());
  ShowMessage(text, GTK_MESSAGE_ERROR);
}

void PreciseWindow::ShowWarning(const std::string& text) {
  std::fprintf(stderr, "texcut: %s\n", text.c_str());
  ShowMessage(text, GTK_MESSAGE_WARNING);
}

// One bar serves errors and warnings, so a new message replaces the one before it. The text is set
// as plain text, so '<' or '&' in a path shows as it is.
void PreciseWindow::ShowMessage(const std::string& text, GtkMessageType type) {
  gtk_info_bar_set_message_type(GTK_INFO_BAR(error_bar_), type);
  gtk_label_set_text(GTK_LABEL(error_label_), text.c_str());
  gtk_widget_show(error_bar_);
}

// done is called once in either case: at once with an error when the worker is busy, or from
// OnSaveDone when the save ends. A refused call leaves save_done_ alone, so the save under way
// keeps its own callback.
void PreciseWindow::StartSave(SaveTask task, std::function<void(SaveOutcome)> done) {
  if (!save_worker_->Start(std::move(task))) {
    // The editor starts one save at a time; should it not, nothing is lost.
    SaveOutcome refused;
    refused.error = "Still saving: wait for it to finish";
    done(std::move(refused));
    return;
  }
  // Storing the callback after the worker has started is in time: OnSaveDone runs from the main
  // loop, which gets control back only after this function has returned.
  save_done_ = std::move(done);
  gtk_widget_set_sensitive(save_, FALSE);
  gtk_widget_show(saving_spinner_);
  gtk_spinner_start(GTK_SPINNER(saving_spinner_));
}

gboolean PreciseWindow::OnSaveDone(gpointer self) {
  auto* w = static_cast<PreciseWindow*>(self);
  if (auto outcome = w->save_worker_->Take()) {
    gtk_spinner_stop(GTK_SPINNER(w->saving_spinner_));
    gtk_widget_hide(w->saving_spinner_);
    gtk_widget_set_sensitive(w->save_, TRUE);
    // The member is emptied before the callback runs, and the button and spinner are already
    // reset. The callback may therefore start another save, which stores its own callback and
    // shows the spinner again.
    std::exchange(w->save_done_, nullptr)(std::move(*outcome));
  }
  return G_SOURCE_REMOVE;
}

// Goes by way of the widgets: it fills them in and lets SettingsChanged read them back, so what is
// shown and what the editor uses agree. Setting a widget may already call SettingsChanged with a
// mix of old and new values; the call at the end settles it.
void PreciseWindow::ApplySettings(const OutputSettings& s) {
  gtk_combo_box_set_active(GTK_COMBO_BOX(mapping_), s.mapping == Mapping::kClassic ? 1 : 0);
  gtk_entry_set_text(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(size_))),
                     FormatSizeRequest(s.size).c_str());
  std::string aspect = "auto";
  if (s.aspect == AspectRule::kSquare) aspect = "square";
  if (s.aspect == AspectRule::kFixed) {
    char ratio[32];
    // 17 digits with sign, point and exponent need at most 24 characters, so 32 are enough. 4:3
    // becomes 1.3333333333333333.
    std::snprintf(ratio, sizeof ratio, "%.17g", s.ratio);  // reads back exactly
    aspect = ratio;
  }
  gtk_entry_set_text(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(aspect_))), aspect.c_str());
  // Needed for the case where the widgets already held these values: they then emit no "changed",
  // and the editor would not hear of the settings.
  SettingsChanged();
}

void PreciseWindow::SetWriteCornerFile(bool on) {
  // "toggled" comes only if the tick really changes, so the editor is told directly as well.
  // Hearing the same value twice does no harm.
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(corner_file_item_), on);
  editor_.SetWriteCornerFile(on);
}

void PreciseWindow::Saved(const std::string& path, const Quad& q) {
  gtk_widget_hide(error_bar_);
  // Full precision: what was cut can be cut again from this line.
  std::printf("texcut: saved %s corners %.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g\n",
              path.c_str(), q.p[0].x, q.p[0].y, q.p[1].x, q.p[1].y, q.p[2].x, q.p[2].y, q.p[3].x,
              q.p[3].y);
  // Output to a pipe is buffered in blocks; flushing lets a reader see the line as soon as the
  // save is done.
  std::fflush(stdout);
}

// Hides the window and leaves destroying it to the destructor, since the caller, often a GTK
// handler of this very window, still has to return through it.
void PreciseWindow::Close() {
  closed_ = true;
  gtk_widget_hide(window_);
  if (running_) gtk_main_quit();
}

// ---- input -----------------------------------------------------------------

gboolean PreciseWindow::OnButton(GtkWidget*, GdkEventButton* e, gpointer self) {
  auto* w = static_cast<PreciseWindow*>(self);
  PointerButton button;
  // Further buttons, such as the side buttons of a mouse, are left to GTK.
  switch (e->button) {
    case 1: button = PointerButton::kLeft; break;
    case 2: button = PointerButton::kMiddle; break;
    case 3: button = PointerButton::kRight; break;
    default: return FALSE;
  }
  const ScreenPoint at{e->x, e->y};
  if (e->type == GDK_BUTTON_PRESS) {
    // Takes the focus from a size or aspect entry, so that the next key goes to the editor.
    gtk_widget_grab_focus(w->area_);
    w->editor_.PointerDown(at, button, ModifiersOf(e->state));
  } else if (e->type == GDK_2BUTTON_PRESS && button == PointerButton::kMiddle) {
    w->editor_.PointerUp(at, button);  // the pan the second press began
    // GDK sends a double click as press, release, press, double press, release. The plain presses
    // have gone through the branch above; the last argument marks this one as the double click.
    // Double clicks of other buttons are not reported apart.
    w->editor_.PointerDown(at, button, ModifiersOf(e->state), true);
  } else if (e->type == GDK_BUTTON_RELEASE) {
    w->editor_.PointerUp(at, button);
  }
  return TRUE;
}

gboolean PreciseWindow::OnMotion(GtkWidget*, GdkEventMotion* e, gpointer self) {
  static_cast<PreciseWindow*>(self)->editor_.PointerMove({e->x, e->y});
  return TRUE;
}

gboolean PreciseWindow::OnScroll(GtkWidget*, GdkEventScroll* e, gpointer self) {
  // Positive means up. Smooth scrolling reports upwards as a negative delta_y, so -0.5 becomes
  // half a notch up. Sideways steps leave 0 and do nothing.
  double notches = 0;
  if (e->direction == GDK_SCROLL_UP) notches = 1;
  if (e->direction == GDK_SCROLL_DOWN) notches = -1;
  if (e->direction == GDK_SCROLL_SMOOTH) notches = -e->delta_y;
  if (notches != 0) static_cast<PreciseWindow*>(self)->editor_.Scroll({e->x, e->y}, notches);
  return TRUE;
}

gboolean PreciseWindow::OnLeave(GtkWidget*, GdkEventCrossing*, gpointer self) {
  static_cast<PreciseWindow*>(self)->editor_.PointerLeave();
  return FALSE;
}

// An entry with the focus comes first, then keys unknown to the editor, then releases and presses.
// FALSE passes the event on to GTK, as for a press the editor has no use for.
gboolean PreciseWindow::OnKey(GtkWidget*, GdkEventKey* e, gpointer self) {
  auto* w = static_cast<PreciseWindow*>(self);
  const std::optional<EditorKey> key = KeyOf(e->keyval);
  GtkWidget* focus = gtk_window_get_focus(w->gtk_window());
  if (focus != nullptr && GTK_IS_ENTRY(focus)) {
    // Typing a size or ratio: the entry has the keys, Escape hands them back.
    if (e->type == GDK_KEY_PRESS && key == EditorKey::kEscape) {
      gtk_widget_grab_focus(w->area_);
      return TRUE;
    }
    return FALSE;
  }
  if (!key) return FALSE;
  if (e->type == GDK_KEY_RELEASE) {
    w->editor_.KeyUp(*key);
    return TRUE;
  }
  return w->editor_.KeyDown(*key, ModifiersOf(e->state)) ? TRUE : FALSE;
}

// The close button takes the same way out as the menu's leave item. Returning TRUE keeps GTK from
// destroying the window, which the destructor still needs.
gboolean PreciseWindow::OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<PreciseWindow*>(self)->editor_.Leave();
  return TRUE;  // Close hides the window when the editor is done
}

// The size is in logical pixels; the scale goes along so that the view can work out device pixels.
void PreciseWindow::OnSizeAllocate(GtkWidget* widget, GdkRectangle* a, gpointer self) {
  static_cast<PreciseWindow*>(self)->editor_.Resize(a->width, a->height,
                                                    gtk_widget_get_scale_factor(widget));
}

void PreciseWindow::OnScaleChanged(GObject*, GParamSpec*, gpointer self) {
  auto* w = static_cast<PreciseWindow*>(self);
  w->editor_.Resize(gtk_widget_get_allocated_width(w->area_),
                    gtk_widget_get_allocated_height(w->area_),
                    gtk_widget_get_scale_factor(w->area_));
  // The side of an exact preview is counted in device pixels, so a new scale asks for a new one.
  w->PreviewDue(true);
}

// ---- drawing ---------------------------------------------------------------

cairo_surface_t* PreciseWindow::ViewImage() {
  // Keeps the picture as rendered for the present view and renders again when the key differs.
  // While a corner is dragged in a still view, a frame costs one copy of this image.
  const ViewTransform& v = editor_.view();
  const double key[5] = {v.origin().x, v.origin().y, v.zoom(), v.width() * 8 + v.scale(),
                         v.height()};
  if (view_image_ && std::equal(key, key + 5, view_key_)) return view_image_.get();
  std::copy(key, key + 5, view_key_);
  const int w = static_cast<int>(std::ceil(v.width())), h = static_cast<int>(std::ceil(v.height()));
  // Sized in device pixels, drawn on in logical ones.
  const int scale = gtk_widget_get_scale_factor(area_);
  // Needs the area's GDK window, which exists once the widget is realised; the callers run while
  // drawing. The size is in device pixels, and the scale passed last lets the code below draw in
  // logical ones.
  view_image_.reset(gdk_window_create_similar_image_surface(
      gtk_widget_get_window(area_), CAIRO_FORMAT_RGB24, w * scale, h * scale, scale));
  cairo_t* c = cairo_create(view_image_.get());
  cairo_set_source_rgb(c, 0.19, 0.19, 0.19);
  cairo_paint(c);
  // The level with at most one of its pixels to a device pixel, and only
  // the part of it in view.
  const PyramidLevel& level = picture_.pyramid().LevelFor(1 / v.device_zoom());
  // At zoom 0.25 with a level that holds one pixel for 4 of the picture's, z is 0.25 * 4 = 1.
  const double z = v.zoom() * level.scale;  // logical pixels per level pixel
  // The origin is where the picture's top left corner lies in the view. With origin -100, z 0.5
  // and a view 800 wide, the columns run from 200 - 1 = 199 to 1800 + 1 = 1801, then are clamped
  // to the level. The spare pixel on each side gives the smoothing filter its neighbours. A
  // picture scrolled out of view leaves an empty range.
  const auto lx0 = std::clamp<std::int32_t>(static_cast<std::int32_t>(std::floor(-v.origin().x / z)) - 1, 0, level.width);
  const auto ly0 = std::clamp<std::int32_t>(static_cast<std::int32_t>(std::floor(-v.origin().y / z)) - 1, 0, level.height);
  const auto lx1 = std::clamp<std::int32_t>(static_cast<std::int32_t>(std::ceil((w - v.origin().x) / z)) + 1, 0, level.width);
  const auto ly1 = std::clamp<std::int32_t>(static_cast<std::int32_t>(std::ceil((h - v.origin().y) / z)) + 1, 0, level.height);
  if (lx1 > lx0 && ly1 > ly0) {
    // A window into the level's own memory, not a copy: it starts at the first visible pixel and
    // steps by the stride of the whole level. The const_cast serves cairo's signature; the surface
    // is used as a source and not drawn on.
    SurfacePtr part(cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(level.pixels + ly0 * level.stride + lx0)),
        CAIRO_FORMAT_RGB24, lx1 - lx0, ly1 - ly0, static_cast<int>(level.stride * 4)));
    // From here on one unit is one level pixel and (0, 0) is the picture's corner, which is why
    // the part is placed at (lx0, ly0).
    cairo_translate(c, v.origin().x, v.origin().y);
    cairo_scale(c, z, z);
    // The picture's own extent, in level pixels.
    cairo_rectangle(c, 0, 0, static_cast<double>(picture_.image().width()) / level.scale,
                    static_cast<double>(picture_.image().height()) / level.scale);
    // A picture 1001 wide at level scale 4 ends at 250.25 level pixels. The clip puts the edge
    // there, whatever whole number of pixels the level has.
    cairo_clip(c);
    cairo_set_source_surface(c, part.get(), lx0, ly0);
    cairo_pattern_t* pattern = cairo_get_source(c);
    // Repeats the border pixels outwards. Without it the filter would mix them with transparency,
    // and the picture's rim would fade into the background.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_pattern_set_filter(pattern, BuildScene(editor_).pixelated ? CAIRO_FILTER_NEAREST
                                                                    : CAIRO_FILTER_BILINEAR);
    cairo_paint(c);
  }
  cairo_destroy(c);
  return view_image_.get();
}

// One buffer is reused until its size in device pixels changes. It is not cleared between frames:
// OnDraw paints over the part it is about to copy.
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
  // The same clip limits the drawing here and the copy below, so a small area queued by
  // QueuePictureDraw stays cheap all the way through.
  cairo_rectangle(c, clip.x, clip.y, clip.width, clip.height);
  cairo_clip(c);
  w->DrawPicture(c);
  w->DrawOverlay(c, BuildScene(w->editor_));
  cairo_destroy(c);
  // Makes cairo finish what is pending on the image before it is read as a source.
  cairo_surface_flush(frame);
  cairo_set_source_surface(cr, frame, 0, 0);
  cairo_rectangle(cr, clip.x, clip.y, clip.width, clip.height);
  cairo_fill(cr);
  if (w->probe_.frame_drawn) {
    // The frame clock's time, in microseconds, is the same for everything drawn in one frame.
    w->probe_.frame_drawn(gdk_frame_clock_get_frame_time(gtk_widget_get_frame_clock(w->area_)));
  }
  return TRUE;
}

void PreciseWindow::DrawPicture(cairo_t* cr) {
  cairo_set_source_surface(cr, ViewImage(), 0, 0);
  cairo_paint(cr);
}

// Draws from back to front: grid, outline, handles with their labels, and the loupe over them.
// Positions are logical pixels. OverlayBounds has to cover whatever is added here.
void PreciseWindow::DrawOverlay(cairo_t* cr, const Scene& scene) {
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  // Grid lines: light, so the wall's own lines can be judged against them.
  cairo_set_line_width(cr, 1);
  cairo_set_source_rgba(cr, 1, 1, 1, 0.55);
  for (const Segment& s : scene.guides) {
    cairo_move_to(cr, s.a.x, s.a.y);
    cairo_line_to(cr, s.b.x, s.b.y);
  }
  // All grid lines are stroked as one path, so crossings do not come out brighter, as they would
  // with translucent lines stroked singly.
  cairo_stroke(cr);
  // The outline: black as the classic editor draws it, on a light halo.
  for (int pass = 0; pass < 2; ++pass) {
    // With no current point the first line_to acts as a move_to. The stroke empties the path, so
    // the second pass starts the same way.
    for (int i = 0; i < 4; ++i) cairo_line_to(cr, scene.outline[i].x, scene.outline[i].y);
    cairo_close_path(cr);
    if (pass == 0) {
      cairo_set_source_rgba(cr, 1, 1, 1, 0.7);
      cairo_set_line_width(cr, 3);
    } else {
      SetColour(cr, kOutlineColour);
      // Drawn over the halo of 3, this leaves (3 - 1.2) / 2 = 0.9 pixels of light on either side.
      cairo_set_line_width(cr, 1.2);
    }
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
    // A corner at (100, 100) with the centre at (300, 250) lies up and to the left, so its label
    // starts at (68, 76). The label is 16 high and ends 8 pixels above the corner, as far as a
    // lower one starts below.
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
  // Cairo wants a flush before its pixels are touched directly and a mark_dirty afterwards; the
  // two calls frame the loop.
  cairo_surface_flush(image.get());
  unsigned char* data = cairo_image_surface_get_data(image.get());
  const int stride = cairo_image_surface_get_stride(image.get());
  const SourceImage& pic = picture_.image();
  // At zoom 8 and scale 2, one picture pixel covers 16 device pixels each way.
  const double per = loupe.zoom * scale;  // device pixels per picture pixel
  for (int j = 0; j < side; ++j) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(j) * stride);
    // Maps the middle of a device row to the picture. With side 160 and per 8, row 0 lies 79.5 / 8
    // = 9.9375 above the centre and row 80 lies 0.0625 below it, so the loupe spans 20 picture
    // pixels.
    const double py = loupe.centre.y + (j + 0.5 - side / 2.0) / per;
    const auto y = static_cast<std::int64_t>(std::floor(py));
    for (int i = 0; i < side; ++i) {
      const double px = loupe.centre.x + (i + 0.5 - side / 2.0) / per;
      // floor, not a cast: -0.3 becomes -1 and counts as outside, where a cast would give 0 and
      // widen the first column. The range is tested in 64 bits before the row is narrowed to 32;
      // outside the picture a dark grey is shown.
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
  // The crosshair on the exact corner, in two colours to show on anything.
  const double cx = x + s / 2, cy = y + s / 2;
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
  // Leaves 6 pixels free at either end, in Pango units: 812 pixels wide gives 800 * PANGO_SCALE.
  // Without a width the layout would not shorten a long text.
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
  // There is no surface before the first preview arrives or while the plan has no size; the plan's
  // problem text decides which message is shown.
  if (!w->preview_) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_move_to(cr, 8, 20);
    cairo_show_text(cr, w->editor_.plan().problem.empty() ? "no preview"
                                                          : "no texture with these settings");
    return TRUE;
  }
  // Back to logical size: 160 pixels at density 0.5 are 320 wide. A preview of 320 x 160 then sits
  // at y = (320 - 160) / 2 = 80. Rounding keeps it on whole pixels, so it is not blurred.
  const double pw = w->preview_pixels_->width() / w->preview_density_;
  const double ph = w->preview_pixels_->height() / w->preview_density_;
  const double x = std::round((width - pw) / 2), y = std::round((kPreviewSide - ph) / 2);
  cairo_set_source_surface(cr, w->preview_.get(), x, y);
  cairo_paint(cr);
  // Which corner is which: the same names as the handles.
  Label(cr, x, y, "P1", false);
  // 24 is about the width of such a label and 16 its height, which keeps the right and lower names
  // inside the preview.
  Label(cr, x + pw - 24, y, "P2", false);
  Label(cr, x + pw - 24, y + ph - 16, "P3", false);
  Label(cr, x, y + ph - 16, "P4", false);
  const OutputPlan& plan = w->editor_.plan();
  // The numbers are the size of the planned texture, not of the preview on screen.
  const std::string caption =
      (w->preview_exact_ ? "exact, " : "approximate while dragging, ") +
      std::to_string(plan.size ? plan.size->width : 0) + " x " +
      std::to_string(plan.size ? plan.size->height : 0);
  cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
  cairo_move_to(cr, 4, kPreviewSide + 16);
  cairo_show_text(cr, caption.c_str());
  return TRUE;
}

}  // namespace texcut
