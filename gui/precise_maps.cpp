// The precise window's maps: the menu's check items, showing their keys,
// and a popover opened from the menu that turns the height, normal and
// occlusion maps on and sets how they are made. The header bar has no room
// left for them on a 1280-pixel screen.
#include "gui/precise_window.h"

#include <initializer_list>

namespace texcut {

namespace {

// The order is relied on: Index turns a map into its enumerator's value, and both this array and
// kText are read at that number. The values have to run 0, 1, 2 in this order, or a widget would
// change another map than its label says.
constexpr MaterialMap kMaps[] = {MaterialMap::kHeight, MaterialMap::kNormal,
                                 MaterialMap::kOcclusion};

// One map's words: label is for the popover's check, menu for the menu item, key its letter under
// Ctrl, tooltip for the check, and strength the tooltip of the strength field.
struct MapText {
  const char* label;
  const char* menu;
  guint key;
  const char* tooltip;
  const char* strength;
};
constexpr MapText kText[] = {
    {"Height", "Height map", GDK_KEY_h,
     "Height map (Ctrl+H): NAME_height.png, 16-bit grey, light and dark of the evened texture "
     "over several scales",
     "How high the texture's light and dark stand; the normals and the occlusion come from the "
     "height, so it counts for them too"},
    {"Normal", "Normal map", GDK_KEY_n,
     "Normal map (Ctrl+N): NAME_normal.png, RGB, from the slopes of the height",
     "How many texels high the height's whole range stands: steeper normals as it grows"},
    {"Occlusion", "Occlusion map", GDK_KEY_o,
     "Occlusion map (Ctrl+O): NAME_ao.png, grey, dark in the cavities of the height",
     "How dark the cavities become"},
};

int Index(MaterialMap map) { return static_cast<int>(map); }

// Reads back the number BuildMaps put on the widget under "map". A widget without it yields a null
// pointer, thus 0 and the height map, so a widget whose handler calls this needs the tag.
MaterialMap MapOf(GObject* widget) {
  return kMaps[GPOINTER_TO_INT(g_object_get_data(widget, "map"))];
}

// The items' order carries their meaning: the handlers and SyncMaps work with the index, and
// nothing is selected (-1) until SyncMaps sets one.
GtkWidget* Choice(std::initializer_list<const char*> items, const char* tooltip) {
  GtkWidget* combo = gtk_combo_box_text_new();
  for (const char* item : items) gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), item);
  gtk_widget_set_tooltip_text(combo, tooltip);
  return combo;
}

GtkWidget* Label(const char* text) {
  GtkWidget* label = gtk_label_new(text);
  gtk_widget_set_halign(label, GTK_ALIGN_START);
  return label;
}

}  // namespace

// Fills the popover from row 1 down: height 1, normal 2, its green direction 3, occlusion 4, bits
// per sample 5. The menu's items follow, and SyncMaps comes last because it touches all of these
// widgets and needs them built.
void PreciseWindow::BuildMaps(GtkWidget* menu) {
  GtkWidget* grid = gtk_grid_new();
  gtk_grid_set_row_spacing(GTK_GRID(grid), 6);
  gtk_grid_set_column_spacing(GTK_GRID(grid), 12);
  gtk_container_set_border_width(GTK_CONTAINER(grid), 10);
  GtkWidget* heading = Label(nullptr);
  gtk_label_set_markup(GTK_LABEL(heading), "<b>Maps beside the texture</b>");
  gtk_grid_attach(GTK_GRID(grid), heading, 0, 0, 3, 1);
  int row = 1;
  for (MaterialMap map : kMaps) {
    const MapText& text = kText[Index(map)];
    GtkWidget* check = gtk_check_button_new_with_label(text.label);
    gtk_widget_set_tooltip_text(check, text.tooltip);
    g_object_set_data(G_OBJECT(check), "map", GINT_TO_POINTER(Index(map)));
    g_signal_connect(check, "toggled", G_CALLBACK(+[](GtkToggleButton* b, PreciseWindow* w) {
                       // Setting a check from SyncMaps emits toggled as well; syncing_ keeps that
                       // from going back to the editor as if the user had clicked.
                       if (!w->syncing_) {
                         w->editor_.SetMap(MapOf(G_OBJECT(b)), gtk_toggle_button_get_active(b));
                       }
                     }),
                     this);
    // Strengths as corner files take them, to three places; a finer one a
    // corner file brought is kept until its field is edited.
    GtkWidget* strength = gtk_spin_button_new_with_range(0.001, kMaxMapStrength, 0.1);
    // The constructor takes its decimals from the step, one for 0.1, so a strength of 0.001 would
    // read 0.0 without this.
    gtk_spin_button_set_digits(GTK_SPIN_BUTTON(strength), 3);
    gtk_widget_set_tooltip_text(strength, text.strength);
    g_object_set_data(G_OBJECT(strength), "map", GINT_TO_POINTER(Index(map)));
    g_signal_connect(strength, "value-changed", G_CALLBACK(+[](GtkSpinButton* s, PreciseWindow* w) {
                       if (w->syncing_) return;
                       w->editor_.SetSettings(WithMapStrength(
                           w->editor_.settings(), MapOf(G_OBJECT(s)), gtk_spin_button_get_value(s)));
                     }),
                     this);
    gtk_grid_attach(GTK_GRID(grid), check, 0, row, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), Label("strength"), 1, row, 1, 1);
    gtk_grid_attach(GTK_GRID(grid), strength, 2, row, 1, 1);
    ++row;
    map_checks_[Index(map)] = check;
    map_strengths_[Index(map)] = strength;
    if (map == MaterialMap::kNormal) {
      normal_y_ = Choice({"up (OpenGL)", "down (DirectX)"},
                         "Which way the normal map's green points: up, as Blender, Godot, Unity "
                         "and glTF read it, or down, as DirectX engines do");
      g_signal_connect(normal_y_, "changed", G_CALLBACK(+[](GtkComboBox* c, PreciseWindow* w) {
                         if (w->syncing_) return;
                         const NormalY y = gtk_combo_box_get_active(c) == 1 ? NormalY::kDown : NormalY::kUp;
                         w->editor_.SetSettings(WithNormalY(w->editor_.settings(), y));
                       }),
                       this);
      gtk_grid_attach(GTK_GRID(grid), Label("green (Y)"), 1, row, 1, 1);
      gtk_grid_attach(GTK_GRID(grid), normal_y_, 2, row, 1, 1);
      ++row;
    }
  }
  map_depth_ = Choice({"each file's own", "8 bits", "16 bits"},
                      "Bits per sample of the files: each file's own (8, the height 16, which "
                      "steps at 8), or 8 or 16 for all of them, the texture too; 16 bits need .png");
  g_signal_connect(map_depth_, "changed", G_CALLBACK(+[](GtkComboBox* c, PreciseWindow* w) {
                     if (w->syncing_) return;
                     const int active = gtk_combo_box_get_active(c);
                     // Index 1 is 8 bits, 2 is 16, and the rest give 0, which stands for each
                     // file's own depth; SyncMaps makes the same step backwards.
                     const int depth = active == 1 ? 8 : active == 2 ? 16 : 0;
                     w->editor_.SetSettings(WithMapDepth(w->editor_.settings(), depth));
                   }),
                   this);
  gtk_grid_attach(GTK_GRID(grid), Label("bits per sample"), 0, row, 2, 1);
  gtk_grid_attach(GTK_GRID(grid), map_depth_, 2, row, 1, 1);
  // Popping up the popover shows the popover itself, not what is in it, so the contents are made
  // visible beforehand.
  gtk_widget_show_all(grid);

  // Made with no widget to point at; it needs one before gtk_popover_popup can show it.
  maps_ = gtk_popover_new(nullptr);
  gtk_container_add(GTK_CONTAINER(maps_), grid);
  for (MaterialMap map : kMaps) {
    const MapText& text = kText[Index(map)];
    map_items_[Index(map)] = OptionItem(menu, text.menu, text.key, GDK_CONTROL_MASK,
                                        +[](GtkCheckMenuItem* item, PreciseWindow* w) {
                                          w->editor_.SetMap(MapOf(G_OBJECT(item)),
                                                            gtk_check_menu_item_get_active(item));
                                        });
    // MapOf needs this tag by the time the user toggles the item. Setting it after OptionItem is
    // early enough, as no click is handled until the main loop runs again.
    g_object_set_data(G_OBJECT(map_items_[Index(map)]), "map", GINT_TO_POINTER(Index(map)));
  }
  GtkWidget* more = gtk_menu_item_new_with_label("Map settings…");
  gtk_widget_set_tooltip_text(more, "The maps beside the texture and how they are made, as "
                                    "texcut-cli --maps writes them");
  g_signal_connect(more, "activate", G_CALLBACK(+[](GtkMenuItem*, PreciseWindow* w) {
                     gtk_popover_popup(GTK_POPOVER(w->maps_));
                   }),
                   this);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), more);
  SyncMaps();
}

// Brings the popover and the menu in line with the editor's settings. A map's check and its menu
// item are set from one value, so they agree whichever of them the user clicked.
void PreciseWindow::SyncMaps() {
  const MaterialOutput& m = editor_.settings().maps;
  // OptionsChanged calls this with syncing_ already true. Putting the old value back, rather than
  // false, leaves the caller's guard up.
  const bool was = syncing_;
  syncing_ = true;
  for (MaterialMap map : kMaps) {
    const int i = Index(map);
    const bool on = MapOn(m, map);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(map_checks_[i]), on);
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(map_items_[i]), on);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(map_strengths_[i]), MapStrength(m, map));
    // As texcut-cli takes them: a strength with its map, the height's with any.
    gtk_widget_set_sensitive(map_strengths_[i], map == MaterialMap::kHeight ? m.any_map() : on);
  }
  gtk_combo_box_set_active(GTK_COMBO_BOX(normal_y_), m.normal_y == NormalY::kDown ? 1 : 0);
  gtk_widget_set_sensitive(normal_y_, m.maps.normal);
  // A depth other than 8 or 16 shows as each file's own.
  gtk_combo_box_set_active(GTK_COMBO_BOX(map_depth_), m.depth == 8 ? 1 : m.depth == 16 ? 2 : 0);
  syncing_ = was;
}

}  // namespace texcut
