// The precise window's header bar: the action buttons, the menu and the
// output settings, read back into the editor as they change.
#include "gui/precise_window.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/corner_file.h"
#include "app/precise/lens_entry.h"

namespace texcut {

namespace {

// BuildHeaderBar picks the starting size by its index in this list, so an entry added before 1024
// shifts the default.
constexpr const char* kSizes[] = {"64", "128", "256", "512", "1024", "2048", "4096"};

// Marks an entry whose text is not understood.
void MarkError(GtkWidget* widget, bool error) {
  // GTK ignores adding a class that is there or removing one that is not, so this can run on each
  // keystroke without tracking the earlier state.
  GtkStyleContext* style = gtk_widget_get_style_context(widget);
  if (error) {
    gtk_style_context_add_class(style, GTK_STYLE_CLASS_ERROR);
  } else {
    gtk_style_context_remove_class(style, GTK_STYLE_CLASS_ERROR);
  }
}

// Copies the text, because the pointer GTK returns belongs to the entry and does not outlast its
// next change. The combo must have been made with an entry; mapping_ was not, and is read by index
// instead.
std::string EntryText(GtkWidget* combo) {
  return gtk_entry_get_text(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(combo))));
}

}  // namespace

// Builds the widgets in an order that matters: each field and the corner file item get their
// starting value before their signal is connected. Connected earlier, SettingsChanged would run
// while some of the fields it reads do not exist yet.
void PreciseWindow::BuildHeaderBar() {
  GtkWidget* bar = gtk_header_bar_new();
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(bar), TRUE);
  const std::string name = std::filesystem::path(picture_.path()).filename().string();
  gtk_header_bar_set_title(GTK_HEADER_BAR(bar), ("texcut: " + name).c_str());
  // The header bar draws its own title; the window's title is what the desktop shows in task lists
  // and switchers.
  gtk_window_set_title(gtk_window(), ("texcut: " + name).c_str());
  gtk_header_bar_set_subtitle(GTK_HEADER_BAR(bar), "precise editor");
  gtk_window_set_titlebar(gtk_window(), bar);

  // The unary plus turns a lambda without captures into a plain function pointer, which G_CALLBACK
  // can cast. The window comes in as the signal's user data.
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
  // Static because each menu item keeps the address of its row and reads it when activated, long
  // after this function has returned. Up is negative: y grows downwards.
  static const Nudge nudges[] = {
      {"Move corner left (Left)", -1, 0},  {"Move corner right (Right)", 1, 0},
      {"Move corner up (Up)", 0, -1},      {"Move corner down (Down)", 0, 1},
      {"Move corner 10 left (Shift+Left)", -10, 0},  {"Move corner 10 right (Shift+Right)", 10, 0},
      {"Move corner 10 up (Shift+Up)", 0, -10},      {"Move corner 10 down (Shift+Down)", 0, 10},
      {"Move corner 0.1 left (Alt+Left)", -0.1, 0},  {"Move corner 0.1 right (Alt+Right)", 0.1, 0},
      {"Move corner 0.1 up (Alt+Up)", 0, -0.1},      {"Move corner 0.1 down (Alt+Down)", 0, 0.1},
  };
  // The reference is needed: with a copy, the address stored below would be that of the loop
  // variable.
  for (const Nudge& n : nudges) {
    GtkWidget* item = gtk_menu_item_new_with_label(n.text);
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
  // Ticked before the handler is connected, so the default is not reported to the editor as a
  // choice of the user.
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(corner_file_item_), TRUE);
  gtk_widget_set_tooltip_text(corner_file_item_,
                              "A corner file lets texcut --precise and texcut-cli extract --job "
                              "make the same cut again");
  g_signal_connect(corner_file_item_, "toggled",
                   G_CALLBACK(+[](GtkCheckMenuItem* item, PreciseWindow* w) {
                     // Also reached when SetWriteCornerFile changes the tick from code, as there
                     // is no syncing_ test here.
                     w->editor_.SetWriteCornerFile(gtk_check_menu_item_get_active(item));
                   }),
                   this);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), corner_file_item_);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
  // The finishing and the preview's options, each with its key; the
  // editor takes the keys, the labels only show them.
  even_light_item_ = OptionItem(menu, "Even light", GDK_KEY_l, GDK_CONTROL_MASK,
                                +[](GtkCheckMenuItem* item, PreciseWindow* w) {
                                  w->editor_.SetEvenLight(gtk_check_menu_item_get_active(item));
                                });
  tileable_item_ = OptionItem(menu, "Tileable", GDK_KEY_t, GDK_CONTROL_MASK,
                              +[](GtkCheckMenuItem* item, PreciseWindow* w) {
                                w->editor_.SetTileable(gtk_check_menu_item_get_active(item));
                              });
  // Plain T, where Tileable has Ctrl+T: one changes what the preview shows, the other the texture.
  tiled_item_ = OptionItem(menu, "Tiled preview", GDK_KEY_t, GdkModifierType(0),
                           +[](GtkCheckMenuItem* item, PreciseWindow* w) {
                             w->editor_.SetTiledPreview(gtk_check_menu_item_get_active(item));
                           });
  seams_item_ = OptionItem(menu, "Show seams", GDK_KEY_s, GdkModifierType(0),
                           +[](GtkCheckMenuItem* item, PreciseWindow* w) {
                             w->editor_.SetShowSeams(gtk_check_menu_item_get_active(item));
                           });
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
  BuildMaps(menu);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
  // Bend points, for the fitted lens: the editor takes the key.
  GtkWidget* bend = gtk_menu_item_new_with_label("Add or take away a bend point under the pointer");
  gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(bend))), GDK_KEY_b,
                            GdkModifierType(0));
  gtk_widget_set_tooltip_text(bend, "With the lens fitted: points on the real edges, the "
                                    "middle one of each edge dragged there");
  g_signal_connect(bend, "activate",
                   G_CALLBACK(+[](GtkMenuItem*, PreciseWindow* w) { w->editor_.ToggleBendPoint(); }),
                   this);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), bend);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
  GtkWidget* leave = gtk_menu_item_new_with_label("Leave without saving (Escape)");
  g_signal_connect(leave, "activate",
                   G_CALLBACK(+[](GtkMenuItem*, PreciseWindow* w) { w->editor_.Leave(); }), this);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), leave);
  // The menu is a popup and no child of the bar, so showing the window's contents would not reach
  // its items.
  gtk_widget_show_all(menu);
  GtkWidget* more = gtk_menu_button_new();
  gtk_menu_button_set_popup(GTK_MENU_BUTTON(more), menu);
  gtk_widget_set_tooltip_text(more, "More actions");
  gtk_widget_set_focus_on_click(more, FALSE);
  // The maps' settings point at the menu they are opened from.
  gtk_popover_set_relative_to(GTK_POPOVER(maps_), more);
  // What is packed at the end first stands furthest right. From left to right this side reads
  // size, aspect, mapping, lens, even light, tileable, spinner, save, menu, the reverse of the
  // packing order.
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
  // Keeps the spinner hidden when the whole window is shown with gtk_widget_show_all; it needs a
  // show call of its own.
  gtk_widget_set_no_show_all(saving_spinner_, TRUE);
  gtk_header_bar_pack_end(GTK_HEADER_BAR(bar), saving_spinner_);

  // The order is fixed: SettingsChanged and ApplySettings both take index 1 for classic.
  mapping_ = gtk_combo_box_text_new();
  gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(mapping_), "projective");
  gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(mapping_), "classic");
  gtk_combo_box_set_active(GTK_COMBO_BOX(mapping_), 0);
  gtk_widget_set_tooltip_text(mapping_, "Mapping: projective (true perspective) or classic "
                                        "(two triangles, N x N)");
  aspect_ = gtk_combo_box_text_new_with_entry();
  // SettingsChanged compares the entry with these two words letter for letter, so a renamed item
  // must be renamed there and in ApplySettings as well.
  gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(aspect_), "auto");
  gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(aspect_), "square");
  gtk_combo_box_set_active(GTK_COMBO_BOX(aspect_), 0);
  gtk_entry_set_width_chars(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(aspect_))), 7);
  gtk_widget_set_tooltip_text(aspect_, "Aspect: auto (from the corners), square, or a typed "
                                       "ratio such as 4:3 or 1.5");
  lens_ = gtk_combo_box_text_new_with_entry();
  // The last three are forms to type over, with all their coefficients at zero.
  for (const char* l : {"none", "camera", "fit", "poly3:0", "poly5:0,0", "ptlens:0,0,0"}) {
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(lens_), l);
  }
  gtk_combo_box_set_active(GTK_COMBO_BOX(lens_), 0);
  gtk_entry_set_width_chars(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(lens_))), 6);
  gtk_widget_set_tooltip_text(lens_, "Lens: none, camera (the profile of the photo's EXIF), fit "
                                     "(drag each edge's bend point onto the real edge, B adds or "
                                     "takes away one under the pointer), or typed by hand as "
                                     "poly3:K, poly5:K1,K2 or ptlens:A,B,C");
  // Emitted for typing as well as for a pick from the list, so a half-typed lens is judged too.
  // LensChanged then just marks the field and stores its reason; the message waits for Enter or
  // for the focus to leave.
  g_signal_connect(lens_, "changed",
                   G_CALLBACK(+[](GtkComboBox*, PreciseWindow* self) { self->LensChanged(); }),
                   this);
  // Enter on a lens not understood says why and leaves the text to mend;
  // so does leaving the field for another one of the window.
  g_signal_connect(gtk_bin_get_child(GTK_BIN(lens_)), "activate",
                   G_CALLBACK(+[](GtkEntry*, PreciseWindow* self) {
                     if (self->lens_refusal_.empty()) {
                       // An accepted lens hands the keyboard back to the picture.
                       gtk_widget_grab_focus(self->area_);
                     } else {
                       self->ShowError(self->lens_refusal_);
                     }
                   }),
                   this);
  g_signal_connect(gtk_bin_get_child(GTK_BIN(lens_)), "focus-out-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEvent*, PreciseWindow* self) -> gboolean {
                     // Without the active test, switching to another application with a lens half
                     // typed would raise the error as well.
                     if (!self->lens_refusal_.empty() && gtk_window_is_active(self->gtk_window())) {
                       self->ShowError(self->lens_refusal_);
                     }
                     // FALSE lets the entry's own focus handling run; stopping the event here
                     // would leave the entry behaving as if it still had the focus.
                     return FALSE;
                   }),
                   this);
  size_ = gtk_combo_box_text_new_with_entry();
  for (const char* s : kSizes) gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(size_), s);
  gtk_combo_box_set_active(GTK_COMBO_BOX(size_), 4);  // 1024
  gtk_entry_set_width_chars(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(size_))), 8);
  gtk_widget_set_tooltip_text(size_, "Output size: N (the longer side with an aspect), or a "
                                     "typed W x H such as 2048x1024, up to 16384");
  // Packed from the end: they show after the size, aspect and mapping.
  even_light_ = gtk_check_button_new_with_label("Even light");
  gtk_widget_set_tooltip_text(even_light_, "Even light (Ctrl+L): take the photo's large-scale light "
                                           "out of the texture, its fine detail kept");
  tileable_ = gtk_check_button_new_with_label("Tileable");
  gtk_widget_set_tooltip_text(tileable_, "Tileable (Ctrl+T): make the texture repeat with no "
                                         "visible seam; the preview shows 3 x 3 copies (T)");
  g_signal_connect(even_light_, "toggled", G_CALLBACK(+[](GtkToggleButton* b, PreciseWindow* w) {
                     // While syncing_ is set the toggle is being made to follow the editor, and
                     // passing that on would feed the editor its own state as a new choice.
                     if (!w->syncing_) w->editor_.SetEvenLight(gtk_toggle_button_get_active(b));
                   }),
                   this);
  g_signal_connect(tileable_, "toggled", G_CALLBACK(+[](GtkToggleButton* b, PreciseWindow* w) {
                     if (!w->syncing_) w->editor_.SetTileable(gtk_toggle_button_get_active(b));
                   }),
                   this);
  for (GtkWidget* w : {tileable_, even_light_}) {
    gtk_widget_set_focus_on_click(w, FALSE);
    gtk_header_bar_pack_end(GTK_HEADER_BAR(bar), w);
  }
  gtk_header_bar_pack_end(GTK_HEADER_BAR(bar), lens_);
  // The lens is left out of this loop: it has its own handler, and SettingsChanged carries the
  // editor's current lens along untouched.
  for (GtkWidget* w : {mapping_, aspect_, size_}) {
    g_signal_connect(w, "changed",
                     G_CALLBACK(+[](GtkComboBox*, PreciseWindow* self) { self->SettingsChanged(); }),
                     this);
    gtk_header_bar_pack_end(GTK_HEADER_BAR(bar), w);
  }
  // mapping_ has no entry to press Enter in. Here Enter moves on even when the text is marked as
  // an error; the last accepted value then stays in force.
  for (GtkWidget* w : {aspect_, size_}) {
    g_signal_connect(gtk_bin_get_child(GTK_BIN(w)), "activate",
                     G_CALLBACK(+[](GtkEntry*, PreciseWindow* self) {
                       gtk_widget_grab_focus(self->area_);
                     }),
                     this);
  }
}

// Makes a check item whose handler is kept as data on the item itself, so that one shared callback
// can test syncing_ for all of these options. The item is appended to the menu and also returned,
// for the caller to keep.
GtkWidget* PreciseWindow::OptionItem(GtkWidget* menu, const char* label, guint key,
                                     GdkModifierType mods,
                                     void (*toggled)(GtkCheckMenuItem*, PreciseWindow*)) {
  GtkWidget* item = gtk_check_menu_item_new_with_label(label);
  // The cast holds because an item made with a label has a GtkAccelLabel as its child. Nothing is
  // registered with an accelerator group, so the key would do nothing without the editor.
  gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(item))), key, mods);
  g_object_set_data(G_OBJECT(item), "toggled", reinterpret_cast<gpointer>(toggled));
  g_signal_connect(item, "toggled", G_CALLBACK(+[](GtkCheckMenuItem* item, PreciseWindow* w) {
                     if (w->syncing_) return;
                     // The type must match that of the toggled parameter exactly, since calling a
                     // function through a pointer of another type is undefined.
                     reinterpret_cast<void (*)(GtkCheckMenuItem*, PreciseWindow*)>(
                         g_object_get_data(G_OBJECT(item), "toggled"))(item, w);
                   }),
                   this);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  return item;
}

// Makes a button but does not place it; the caller packs it. The callback must take a GtkButton
// and a PreciseWindow, as the cast to GCallback hides a mismatch from the compiler.
GtkWidget* PreciseWindow::ActionButton(const char* icon, const char* tooltip, GCallback clicked) {
  GtkWidget* b = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
  gtk_widget_set_tooltip_text(b, tooltip);
  // A click leaves the keyboard focus where it was, so the arrow keys go on moving the corner
  // afterwards.
  gtk_widget_set_focus_on_click(b, FALSE);
  g_signal_connect(b, "clicked", clicked, this);
  return b;
}

// Rereads all three fields whichever of them changed. It starts from the editor's present
// settings, so what has no field here, such as the lens and the finishing, is kept, and a field
// that cannot be read keeps its last accepted value.
void PreciseWindow::SettingsChanged() {
  OutputSettings s = editor_.settings();
  s.mapping = gtk_combo_box_get_active(GTK_COMBO_BOX(mapping_)) == 1 ? Mapping::kClassic
                                                                     : Mapping::kProjective;
  std::string size = EntryText(size_);
  // Brings the typed forms to one: "2048 X 1024" becomes "2048 x 1024" here and "2048x1024" after
  // the next line.
  std::replace(size.begin(), size.end(), 'X', 'x');
  size.erase(std::remove(size.begin(), size.end(), ' '), size.end());
  const auto request = ParseSizeRequest(size);
  MarkError(gtk_bin_get_child(GTK_BIN(size_)), !request);
  if (request) s.size = *request;
  const std::string aspect = EntryText(aspect_);
  bool aspect_ok = true;
  // The two words are tried first and anything else must be a ratio. A failed parse touches
  // neither the rule nor the ratio in s.
  if (aspect == "auto") {
    s.aspect = AspectRule::kAuto;
  } else if (aspect == "square") {
    s.aspect = AspectRule::kSquare;
  } else if (const auto ratio = ParseRatio(aspect)) {
    s.aspect = AspectRule::kFixed;
    s.ratio = *ratio;
  } else {
    aspect_ok = false;
  }
  MarkError(gtk_bin_get_child(GTK_BIN(aspect_)), !aspect_ok);
  // A typed W x H leaves nothing for the aspect to decide.
  gtk_widget_set_sensitive(aspect_, !(s.size.width && s.size.height));
  // Called even when a field was refused, so a bad size does not hold back a new mapping or
  // aspect.
  editor_.SetSettings(s);
}

// Judges the lens text on each change. A refused text sets the mark and lens_refusal_, which the
// Enter and focus handlers show; an accepted one clears both and reaches the editor unless it
// means the lens already in use.
void PreciseWindow::LensChanged() {
  const std::string text = EntryText(lens_);
  std::string why;
  const auto lens = ParseLensEntry(text, &why);
  MarkError(gtk_bin_get_child(GTK_BIN(lens_)), !lens);
  if (!lens) {
    // The cut goes on through the lens it had; what is typed stays to mend.
    lens_refusal_ = "Lens '" + text + "' not taken: " + why + ". The cut keeps " +
                    FormatLensEntry(editor_.settings().lens) + ".";
    return;
  }
  // Hides the bar just when it shows this very refusal, so another error stays readable. The
  // comparison needs the old text and so comes before the clear.
  if (!lens_refusal_.empty() && message() == lens_refusal_) gtk_widget_hide(error_bar_);
  lens_refusal_.clear();
  // The camera's profile or a fit already found (a corner file's) stays.
  const LensSetting& now = editor_.settings().lens;
  // The parser sees nothing but the text, so setting its result again would replace what the
  // editor already holds for that source. A hand lens is left to the next test, which compares the
  // model as well.
  if (lens->source == now.source && lens->source != LensSource::kHand &&
      lens->source != LensSource::kNone) {
    return;
  }
  // Text that gives an equal model, as when ApplySettings fills the field for a hand lens, does
  // not set the lens a second time.
  if (lens->source == LensSource::kHand && now.source == LensSource::kHand && lens->model == now.model) {
    return;
  }
  editor_.SetLens(*lens);
}

// Puts the settings into the editor first and then into the fields. Writing a field can fire its
// changed handler, so LensChanged must already find the new lens in the editor, or it would take
// the text for a new choice.
void PreciseWindow::ApplySettings(const OutputSettings& s) {
  // The finishing as it comes (a corner file's mode and scale kept); the
  // toggles follow through OptionsChanged.
  editor_.SetSettings(s);
  gtk_entry_set_text(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(lens_))), FormatLensEntry(s.lens).c_str());
  // From here on a change can run SettingsChanged while the later fields still show old values,
  // which puts those back into the editor for a moment. The call at the end corrects this.
  gtk_combo_box_set_active(GTK_COMBO_BOX(mapping_), s.mapping == Mapping::kClassic ? 1 : 0);
  gtk_entry_set_text(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(size_))),
                     FormatSizeRequest(s.size).c_str());
  std::string aspect = "auto";
  if (s.aspect == AspectRule::kSquare) aspect = "square";
  if (s.aspect == AspectRule::kFixed) {
    char ratio[32];
    // A ratio of 1.5 prints as "1.5" and 4:3 as "1.3333333333333333". The longest output for a
    // double has 24 characters, so the buffer suffices.
    std::snprintf(ratio, sizeof ratio, "%.17g", s.ratio);  // reads back exactly
    aspect = ratio;
  }
  gtk_entry_set_text(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(aspect_))), aspect.c_str());
  // All fields now agree with s, so this reading leaves the editor with the full set. It also
  // brings the error marks and the aspect's sensitivity up to date when no field's text changed.
  SettingsChanged();
}

// Puts the lens in use back in place of a refused text, and does nothing if there is none. Writing
// the entry runs LensChanged, which clears the mark, the message and lens_refusal_ once it accepts
// the text.
void PreciseWindow::RevertLensField() {
  if (lens_refusal_.empty()) return;
  gtk_entry_set_text(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(lens_))),
                     FormatLensEntry(editor_.settings().lens).c_str());
}

// GTK emits toggled just when the tick changes. Turning it on while already ticked, as at the
// start, emits nothing, so the editor is told directly too; after a real change it gets the same
// value twice.
void PreciseWindow::SetWriteCornerFile(bool on) {
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(corner_file_item_), on);
  editor_.SetWriteCornerFile(on);
}

}  // namespace texcut
