// The precise window's toolkit events turned into the editor's input:
// buttons, pointer, wheel, keys, closing and resizing.
#include "gui/precise_window.h"

#include <optional>

namespace texcut {

namespace {

// The held keys arrive as bits of one mask, and the flags are filled in the order Shift, Control,
// GDK_MOD1_MASK, which is normally Alt. Other bits, such as Caps Lock, are dropped.
Modifiers ModifiersOf(guint state) {
  return {(state & GDK_SHIFT_MASK) != 0, (state & GDK_CONTROL_MASK) != 0,
          (state & GDK_MOD1_MASK) != 0};
}

// Several keysyms lead to one editor key: the keypad's twins, and both cases of a letter, since
// Shift or Caps Lock changes the keysym GDK reports. A key not listed gives nullopt, which OnKey
// leaves to GTK.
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
    case GDK_KEY_l: case GDK_KEY_L: return EditorKey::kL;
    case GDK_KEY_t: case GDK_KEY_T: return EditorKey::kT;
    case GDK_KEY_b: case GDK_KEY_B: return EditorKey::kB;
    case GDK_KEY_h: case GDK_KEY_H: return EditorKey::kH;
    case GDK_KEY_n: case GDK_KEY_N: return EditorKey::kN;
    case GDK_KEY_o: case GDK_KEY_O: return EditorKey::kO;
    default: return std::nullopt;
  }
}

}  // namespace

// Serves both the press and the release signal, so the event's type decides. Buttons past the
// third return FALSE and GTK goes on with them.
gboolean PreciseWindow::OnButton(GtkWidget*, GdkEventButton* e, gpointer self) {
  auto* w = static_cast<PreciseWindow*>(self);
  PointerButton button;
  switch (e->button) {
    case 1: button = PointerButton::kLeft; break;
    case 2: button = PointerButton::kMiddle; break;
    case 3: button = PointerButton::kRight; break;
    default: return FALSE;
  }
  const ScreenPoint at{e->x, e->y};
  if (e->type == GDK_BUTTON_PRESS) {
    gtk_widget_grab_focus(w->area_);
    w->editor_.PointerDown(at, button, ModifiersOf(e->state));
  } else if (e->type == GDK_2BUTTON_PRESS && button == PointerButton::kMiddle) {
    // GDK reports a double click after its second ordinary press, so the editor has had a
    // PointerDown already. That one is ended before a new one starts with the extra flag set, and
    // the release still to come ends the new one.
    w->editor_.PointerUp(at, button);  // the pan the second press began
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
  double notches = 0;
  if (e->direction == GDK_SCROLL_UP) notches = 1;
  if (e->direction == GDK_SCROLL_DOWN) notches = -1;
  // GDK counts a smooth scroll down as positive, while notches count up: a delta_y of 0.25 becomes
  // -0.25. Sideways scrolling leaves 0 and does not reach the editor.
  if (e->direction == GDK_SCROLL_SMOOTH) notches = -e->delta_y;
  if (notches != 0) static_cast<PreciseWindow*>(self)->editor_.Scroll({e->x, e->y}, notches);
  return TRUE;
}

gboolean PreciseWindow::OnLeave(GtkWidget*, GdkEventCrossing*, gpointer self) {
  static_cast<PreciseWindow*>(self)->editor_.PointerLeave();
  return FALSE;
}

// Connected to the window, so it sees a key before the focused widget does: TRUE takes the key,
// FALSE lets GTK pass it on.
gboolean PreciseWindow::OnKey(GtkWidget*, GdkEventKey* e, gpointer self) {
  auto* w = static_cast<PreciseWindow*>(self);
  const std::optional<EditorKey> key = KeyOf(e->keyval);
  // Where the focus is decides who gets the key. The popover is asked about before the entries
  // because its strength fields are spin buttons, which GTK counts as entries too; that branch
  // would take Escape from the popover.
  GtkWidget* focus = gtk_window_get_focus(w->gtk_window());
  // The maps' popover: its controls have the keys (Escape closes it).
  if (focus != nullptr && gtk_widget_get_ancestor(focus, GTK_TYPE_POPOVER) != nullptr) return FALSE;
  if (focus != nullptr && GTK_IS_ENTRY(focus)) {
    // Typing a size, ratio or lens: the entry has the keys, Escape hands
    // them back (and a lens not understood gives way to the one in use).
    if (e->type == GDK_KEY_PRESS && key == EditorKey::kEscape) {
      if (focus == gtk_bin_get_child(GTK_BIN(w->lens_))) w->RevertLensField();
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

gboolean PreciseWindow::OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<PreciseWindow*>(self)->editor_.Leave();
  return TRUE;  // Close hides the window when the editor is done
}

void PreciseWindow::OnSizeAllocate(GtkWidget* widget, GdkRectangle* a, gpointer self) {
  static_cast<PreciseWindow*>(self)->editor_.Resize(a->width, a->height,
                                                    gtk_widget_get_scale_factor(widget));
}

// A new scale factor can leave the logical size as it was, so the size is sent again here with the
// new factor. The preview is cut anew because PreviewSide grows with the factor.
void PreciseWindow::OnScaleChanged(GObject*, GParamSpec*, gpointer self) {
  auto* w = static_cast<PreciseWindow*>(self);
  w->editor_.Resize(gtk_widget_get_allocated_width(w->area_),
                    gtk_widget_get_allocated_height(w->area_),
                    gtk_widget_get_scale_factor(w->area_));
  w->PreviewDue(true);
}

}  // namespace texcut
