// The precise editor's lens field in a real window on a private X server
// (run through with-xvfb.sh, no window manager): a lens chosen from the
// field's list and its coefficient typed, through the pointer and keys of
// xdotool, as a user would; what the window then shows is read back from
// the server. A text the field does not take is said in the window, and
// the lens the cut goes through stays. Every wait is on what is to be seen,
// with a generous limit: a loaded machine is only slower.
// gtest before Xlib: Xlib's macros (None, Bool...) break gtest's headers.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <gdk/gdkx.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/precise/editor_picture.h"
#include "app/precise/scene.h"
#include "app/precise/status_line.h"
#include "gui/precise_window.h"
#include "rectify/rectified_image.h"
#include "saving/image_file.h"
#include "tests/support/test_support.h"

namespace texcut {
namespace {

using test::RunCommand;
using test::ShellQuote;

// However loaded the machine, what is waited for comes well within this.
constexpr double kPatienceSeconds = 90;

// Runs the main loop until `done` holds or the patience runs out; whether
// it held. `again`, when given, is asked for anew every half second (a focus
// request refused while the window was not yet viewable, say).
bool WaitFor(const std::function<bool()>& done, const std::function<void()>& again = {}) {
  const gint64 end = g_get_monotonic_time() + static_cast<gint64>(kPatienceSeconds * G_USEC_PER_SEC);
  gint64 next_ask = 0;
  // Wakes the loop when nothing else does, so that `done` is looked at again.
  const guint tick = g_timeout_add(10, +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool held = false;
  while (!(held = done()) && g_get_monotonic_time() < end) {
    if (again && g_get_monotonic_time() >= next_ask) {
      again();
      next_ask = g_get_monotonic_time() + G_USEC_PER_SEC / 2;
    }
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(tick);
  return held;
}

void Xdotool(const std::string& args) {
  const auto run = RunCommand("xdotool " + args);
  ASSERT_EQ(run.exit_code, 0) << "xdotool " << args << ": " << run.out;
}

struct XDisplayCloser {
  void operator()(::Display* d) const { XCloseDisplay(d); }
};
struct XImageDestroyer {
  void operator()(XImage* image) const { XDestroyImage(image); }
};

// The root position of a widget's (x, y).
void OnScreen(GtkWidget* widget, double x, double y, int* rx, int* ry) {
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  int tx = 0, ty = 0, ox = 0, oy = 0;
  gtk_widget_translate_coordinates(widget, top, static_cast<int>(std::lround(x)),
                                   static_cast<int>(std::lround(y)), &tx, &ty);
  gdk_window_get_origin(gtk_widget_get_window(top), &ox, &oy);
  *rx = ox + tx;
  *ry = oy + ty;
}

// A press and release of the left button on the middle of `widget`.
void Click(GtkWidget* widget) {
  int x = 0, y = 0;
  OnScreen(widget, gtk_widget_get_allocated_width(widget) / 2.0,
           gtk_widget_get_allocated_height(widget) / 2.0, &x, &y);
  // xdotool's --sync waits for a move: none comes when the pointer is there.
  int px = -1, py = -1;
  gdk_device_get_position(gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())),
                          nullptr, &px, &py);
  if (px != x || py != y) {
    ASSERT_NO_FATAL_FAILURE(Xdotool("mousemove --sync " + std::to_string(x) + " " + std::to_string(y)));
  }
  Xdotool("click 1");
}

// The button that opens a combo box's list, among its inner widgets.
GtkWidget* ToggleButtonIn(GtkWidget* widget) {
  if (GTK_IS_TOGGLE_BUTTON(widget)) return widget;
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GtkWidget* found = nullptr;
  gtk_container_forall(GTK_CONTAINER(widget), +[](GtkWidget* w, gpointer out) {
                         auto* found = static_cast<GtkWidget**>(out);
                         if (*found == nullptr) *found = ToggleButtonIn(w);
                       },
                       &found);
  return found;
}

bool HasErrorMark(GtkWidget* entry) {
  return gtk_style_context_has_class(gtk_widget_get_style_context(entry), GTK_STYLE_CLASS_ERROR);
}

class PreciseLensField : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs an X display (run through with-xvfb.sh)";
    x_.reset(XOpenDisplay(nullptr));
    ASSERT_TRUE(x_);
    // A plain grey wall: the black outline stands out wherever it runs.
    auto image = RectifiedImage::Create(800, 600);
    for (int y = 0; y < 600; ++y) std::fill(image->row(y), image->row(y) + 800, 0x808080u);
    ASSERT_TRUE(WriteImageFile(image->View(), dir_.file("wall.png").c_str(), ImageFileFormat::kPng));
    picture_ = EditorPicture::Load(dir_.file("wall.png"));
    ASSERT_TRUE(picture_);
    window_ = std::make_unique<PreciseWindow>(*picture_);
    GdkWindow* top = gtk_widget_get_window(GTK_WIDGET(window_->gtk_window()));
    // With no window manager the window takes the keyboard only when asked,
    // and a request made before the server shows it is refused.
    ASSERT_TRUE(WaitFor([&] { return gtk_window_is_active(window_->gtk_window()) != FALSE; },
                        [&] { gdk_window_focus(top, GDK_CURRENT_TIME); }))
        << "the editor's window never had the keyboard";
  }
  void TearDown() override {
    window_.reset();
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }

  GtkWidget* Entry() const { return gtk_bin_get_child(GTK_BIN(window_->lens_field())); }
  PreciseEditor& Editor() { return window_->editor(); }

  // Whether the outline's black runs within a pixel of `at` (logical pixels
  // of the picture area) on the screen as the server has it.
  bool OutlineOnScreen(ScreenPoint at) {
    int x = 0, y = 0;
    OnScreen(window_->picture_area(), at.x, at.y, &x, &y);
    std::unique_ptr<XImage, XImageDestroyer> image(XGetImage(
        x_.get(), DefaultRootWindow(x_.get()), x - 1, y - 1, 3, 3, AllPlanes, ZPixmap));
    if (!image) return false;
    for (int j = 0; j < 3; ++j) {
      for (int i = 0; i < 3; ++i) {
        const unsigned long p = XGetPixel(image.get(), i, j);
        // The 1.2 pixel black line on its light halo leaves a pixel darker
        // than this wherever it falls between the pixels; the wall is 128.
        const unsigned long brightest = std::max({(p >> 16) & 255, (p >> 8) & 255, p & 255});
        if (brightest < 104) return true;
      }
    }
    return false;
  }

  // The top edge as the screen shows it: drawn through the middle of the
  // corners' chord (straight), or through the middle of the curve the scene
  // has and clear of the chord (curved).
  bool TopEdgeShown(bool curved) {
    const Scene scene = BuildScene(Editor());
    const auto& edge = scene.edges[0];
    const ScreenPoint chord{(edge.front().x + edge.back().x) / 2, (edge.front().y + edge.back().y) / 2};
    if (!curved) return edge.size() == 2 && OutlineOnScreen(chord);
    if (edge.size() != kCurvePieces + 1u) return false;
    return OutlineOnScreen(edge[kCurvePieces / 2]) && !OutlineOnScreen(chord);
  }

  // Clicks into the lens field, selects its text and types `text` over it.
  void TypeIntoField(const std::string& text) {
    ASSERT_NO_FATAL_FAILURE(Click(Entry()));
    ASSERT_TRUE(WaitFor([&] { return gtk_widget_has_focus(Entry()) != FALSE; }))
        << "the lens field never took the keys";
    ASSERT_NO_FATAL_FAILURE(Xdotool("key ctrl+a"));
    ASSERT_NO_FATAL_FAILURE(Xdotool("type --delay 20 " + ShellQuote(text)));
    ASSERT_TRUE(WaitFor([&] { return gtk_entry_get_text(GTK_ENTRY(Entry())) == text; }))
        << "the field reads '" << gtk_entry_get_text(GTK_ENTRY(Entry())) << "', not '" << text << "'";
  }

  bool LensIs(LensModelKind kind, double k) {
    const LensSetting& lens = Editor().lens().setting;
    return lens.source == LensSource::kHand && lens.found() && lens.model->kind == kind &&
           lens.model->k[0] == k && Editor().distortion() != nullptr;
  }

  test::TempDir dir_;
  std::unique_ptr<::Display, XDisplayCloser> x_;
  std::unique_ptr<EditorPicture> picture_;
  std::unique_ptr<PreciseWindow> window_;
};

TEST_F(PreciseLensField, ALensByHandBendsTheEdgesAndABadOneIsSaidWithTheLensKept) {
  // No lens: the edges drawn straight between the corners.
  ASSERT_EQ(gtk_entry_get_text(GTK_ENTRY(Entry())), std::string("none"));
  ASSERT_TRUE(WaitFor([&] { return TopEdgeShown(false); })) << "no straight top edge drawn";
  const Quad corners = Editor().corners();

  // By hand, from the field's list: the popup's fourth entry, poly3 with no bend.
  GtkComboBox* combo = GTK_COMBO_BOX(window_->lens_field());
  GtkWidget* arrow = ToggleButtonIn(window_->lens_field());
  ASSERT_NE(arrow, nullptr);
  ASSERT_NO_FATAL_FAILURE(Click(arrow));
  GtkWidget* menu = gtk_accessible_get_widget(GTK_ACCESSIBLE(gtk_combo_box_get_popup_accessible(combo)));
  ASSERT_TRUE(menu != nullptr && GTK_IS_MENU(menu));
  GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
  ASSERT_EQ(g_list_length(items), 6u);
  GtkWidget* poly3 = GTK_WIDGET(g_list_nth_data(items, 3));
  g_list_free(items);
  ASSERT_TRUE(WaitFor([&] { return gtk_widget_get_mapped(poly3) != FALSE; })) << "no list shown";
  ASSERT_NO_FATAL_FAILURE(Click(poly3));
  ASSERT_TRUE(WaitFor([&] { return LensIs(LensModelKind::kPoly3, 0); }))
      << "the list's poly3 was not taken: " << FormatStatus(Editor());
  EXPECT_EQ(gtk_entry_get_text(GTK_ENTRY(Entry())), std::string("poly3:0"));

  // Its coefficient typed: taken as it is typed, the edges bowed by it.
  ASSERT_NO_FATAL_FAILURE(TypeIntoField("poly3:0.15"));
  ASSERT_TRUE(WaitFor([&] { return LensIs(LensModelKind::kPoly3, 0.15); }))
      << FormatStatus(Editor());
  ASSERT_NO_FATAL_FAILURE(Xdotool("key Return"));
  ASSERT_TRUE(WaitFor([&] { return gtk_widget_has_focus(window_->picture_area()) != FALSE; }))
      << "Enter on a lens taken did not hand the keys back to the picture";
  EXPECT_FALSE(HasErrorMark(Entry()));
  EXPECT_EQ(window_->message(), "");
  EXPECT_NE(FormatStatus(Editor()).find("lens poly3 k1=0.15"), std::string::npos)
      << FormatStatus(Editor());
  {
    // Bowed far enough for the screen to tell the curve from the chord.
    const Scene scene = BuildScene(Editor());
    const auto& edge = scene.edges[0];
    const ScreenPoint mid = edge[kCurvePieces / 2];
    EXPECT_GT(std::fabs(mid.y - (edge.front().y + edge.back().y) / 2), 6.0);
  }
  ASSERT_TRUE(WaitFor([&] { return TopEdgeShown(true); })) << "the top edge is not drawn curved";
  EXPECT_TRUE(Editor().plan().size.has_value()) << Editor().plan().problem;

  // A coefficient that is no number: said above the picture when Enter is
  // pressed, the field marked and left to mend, the lens as it was.
  ASSERT_NO_FATAL_FAILURE(TypeIntoField("poly3:0.15x"));
  ASSERT_NO_FATAL_FAILURE(Xdotool("key Return"));
  ASSERT_TRUE(WaitFor([&] { return !window_->message().empty(); })) << "no message for a bad lens";
  const std::string said = window_->message();
  EXPECT_NE(said.find("'0.15x' is not a number"), std::string::npos) << said;
  EXPECT_NE(said.find("keeps poly3:0.15"), std::string::npos) << said;
  EXPECT_TRUE(HasErrorMark(Entry()));
  EXPECT_TRUE(gtk_widget_has_focus(Entry()));
  EXPECT_EQ(gtk_entry_get_text(GTK_ENTRY(Entry())), std::string("poly3:0.15x"));
  EXPECT_TRUE(LensIs(LensModelKind::kPoly3, 0.15)) << FormatStatus(Editor());
  EXPECT_EQ(Editor().corners(), corners);
  EXPECT_TRUE(Editor().plan().size.has_value()) << Editor().plan().problem;
  // The message moved the picture down; the curve is still drawn.
  ASSERT_TRUE(WaitFor([&] { return TopEdgeShown(true); })) << "the curve went with the bad lens";

  // Escape gives the field back the lens the cut goes through.
  ASSERT_NO_FATAL_FAILURE(Xdotool("key Escape"));
  ASSERT_TRUE(WaitFor([&] { return gtk_widget_has_focus(window_->picture_area()) != FALSE; }));
  EXPECT_EQ(gtk_entry_get_text(GTK_ENTRY(Entry())), std::string("poly3:0.15"));
  EXPECT_FALSE(HasErrorMark(Entry()));
  EXPECT_EQ(window_->message(), "");
  EXPECT_TRUE(LensIs(LensModelKind::kPoly3, 0.15));

  // And "none" typed: straight edges again.
  ASSERT_NO_FATAL_FAILURE(TypeIntoField("none"));
  ASSERT_TRUE(WaitFor([&] { return Editor().distortion() == nullptr; })) << FormatStatus(Editor());
  EXPECT_EQ(Editor().lens().setting.source, LensSource::kNone);
  ASSERT_NO_FATAL_FAILURE(Xdotool("key Return"));
  ASSERT_TRUE(WaitFor([&] { return TopEdgeShown(false); })) << "the top edge is not straight again";
  EXPECT_EQ(Editor().corners(), corners);
}

}  // namespace
}  // namespace texcut
