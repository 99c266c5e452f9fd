// Real GTK windows on a private X server (run through with-xvfb.sh, screen
// 1280 x 1024, no window manager). Input comes from xdotool, close requests
// from send_close, and what the windows show is read back from the server.
// gtest before Xlib: Xlib's macros (None, Bool...) break gtest's headers.
#include <gtest/gtest.h>

#include "gui/gtk_window_system.h"

#include <gdk/gdkx.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "render/surface.h"
#include "tests/support/test_support.h"

extern char** environ;

namespace texcut {

void PrintTo(const Rect& r, std::ostream* os) {
  *os << "(" << r.left << "," << r.top << ")-(" << r.right << "," << r.bottom << ")";
}

namespace {

using test::RunCommand;
using test::ShellQuote;

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 1024;
constexpr std::uint32_t kNoExtraFlags = 0xCA0000;  // not centred

// A shell script running beside the test, in its own process group so that
// it and its xdotool children go when the object does. The script is given a
// path as $1 and makes that file once the part that must not be cut short is
// over: an xdotool killed between a key's press and its release leaves the
// key down, and the server's autorepeat then types it into the next dialog.
// The object waits for that file (or the script's end) before it ends the
// script.
class Background {
 public:
  explicit Background(const std::string& script) : done_(dir_.file("done")) {
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    const char* argv[] = {"sh", "-c", script.c_str(), "sh", done_.c_str(), nullptr};
    if (posix_spawn(&pid_, "/bin/sh", nullptr, &attr, const_cast<char**>(argv), environ) != 0) {
      pid_ = -1;
    }
    posix_spawnattr_destroy(&attr);
  }
  ~Background() {
    if (pid_ <= 0) return;
    const gint64 end = g_get_monotonic_time() + 120 * G_USEC_PER_SEC;
    bool ended = false;
    while (!std::filesystem::exists(done_) && g_get_monotonic_time() < end &&
           !(ended = waitpid(pid_, nullptr, WNOHANG) == pid_)) {
      g_usleep(10 * 1000);
    }
    kill(-pid_, SIGTERM);
    if (!ended) waitpid(pid_, nullptr, 0);
  }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

 private:
  test::TempDir dir_;
  std::string done_;
  pid_t pid_ = -1;
};

struct XDisplayCloser {
  void operator()(::Display* d) const { XCloseDisplay(d); }
};
struct XImageDestroyer {
  void operator()(XImage* image) const { XDestroyImage(image); }
};

// Our own connection to the server, to look at windows as another client.
class XView {
 public:
  XView() : display_(XOpenDisplay(nullptr)) {}
  bool ok() const { return display_ != nullptr; }

  // A window's size and the root position of its top-left corner.
  Rect Geometry(unsigned long window) const {
    XWindowAttributes a;
    if (!XGetWindowAttributes(display_.get(), window, &a)) return {};
    int x = 0, y = 0;
    ::Window child;
    XTranslateCoordinates(display_.get(), window, DefaultRootWindow(display_.get()), 0, 0, &x, &y,
                          &child);
    return Rect{x, y, x + a.width, y + a.height};
  }
  // The screen's pixels in `area`, 0x00RRGGBB, rows top to bottom.
  std::vector<std::uint32_t> Grab(const Rect& area) const {
    std::unique_ptr<XImage, XImageDestroyer> image(
        XGetImage(display_.get(), DefaultRootWindow(display_.get()), area.left, area.top,
                  static_cast<unsigned>(area.width()), static_cast<unsigned>(area.height()),
                  AllPlanes, ZPixmap));
    std::vector<std::uint32_t> pixels;
    if (!image) return pixels;
    for (int y = 0; y < area.height(); ++y) {
      for (int x = 0; x < area.width(); ++x) {
        pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image.get(), x, y)) & 0xFFFFFF);
      }
    }
    return pixels;
  }

 private:
  std::unique_ptr<::Display, XDisplayCloser> display_;
};

// Asked from outside: a window already destroyed is no error for the test.
bool Viewable(unsigned long window) {
  return RunCommand("xwininfo -id " + std::to_string(window) + " 2>/dev/null")
             .out.find("Map State: IsViewable") != std::string::npos;
}

unsigned long XidOf(DisplayWindow* window) {
  auto* w = static_cast<GtkProgramWindow*>(window);
  return gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(w->gtk_window())));
}

// How long a wait for the server or the toolkit may take before the test
// gives up: far more than they need on a machine busy with other work, as
// every wait ends as soon as what it waits for is there.
constexpr gint64 kPatience = 120 * G_USEC_PER_SEC;

// Polls until `code` comes; the codes seen.
bool WaitForEvent(GtkWindowSystem& ws, int code, std::vector<int>* seen = nullptr) {
  const gint64 end = g_get_monotonic_time() + kPatience;
  while (g_get_monotonic_time() < end) {
    const int e = ws.EventPoll();
    if (seen != nullptr && e != 0) seen->push_back(e);
    if (e == code) return true;
    if (e == kNoEvent) ws.Pause(2);
  }
  return false;
}

// Handles everything pending and whatever follows until a fifth of a second
// passes without an event (repaints come from the frame clock); the codes
// seen. A window that never goes quiet fails the test that waits for it.
std::vector<int> Drain(GtkWindowSystem& ws) {
  gdk_display_sync(gdk_display_get_default());
  std::vector<int> seen;
  const gint64 give_up = g_get_monotonic_time() + kPatience;
  gint64 quiet_from = g_get_monotonic_time();
  for (gint64 now = quiet_from; now - quiet_from < G_USEC_PER_SEC / 5 && now < give_up;
       now = g_get_monotonic_time()) {
    const int e = ws.EventPoll();
    if (e != kNoEvent) {
      seen.push_back(e);
      quiet_from = g_get_monotonic_time();
    } else {
      ws.Pause(2);
    }
  }
  return seen;
}

// Handles events until `done` holds; whether it came.
template <typename Done>
bool HandleEventsUntil(GtkWindowSystem& ws, Done done) {
  const gint64 end = g_get_monotonic_time() + kPatience;
  while (!done()) {
    if (g_get_monotonic_time() >= end) return false;
    if (ws.EventPoll() == kNoEvent) ws.Pause(2);
  }
  return true;
}

bool Contains(const std::vector<int>& codes, int code) {
  return std::find(codes.begin(), codes.end(), code) != codes.end();
}

void Xdotool(const std::string& args) {
  ASSERT_EQ(RunCommand("xdotool " + args).exit_code, 0) << args;
}

// Waits for the live button state to become `want`; the last state read.
int ButtonStateSettling(GtkWindowSystem& ws, int want) {
  const gint64 end = g_get_monotonic_time() + kPatience;
  int state = ws.LeftButtonDown();
  while (state != want && g_get_monotonic_time() < end) {
    ws.Pause(2);
    state = ws.LeftButtonDown();
  }
  return state;
}

class GtkWindowSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ws_.has_display()) << "needs an X display (run through with-xvfb.sh)";
    ASSERT_TRUE(x_.ok());
  }
  GtkWindowSystem ws_;
  XView x_;
};

TEST_F(GtkWindowSystemTest, SizeDialogHasItsExactLayoutAndReportsItsControls) {
  DisplayWindow* w = ws_.OpenWindow(0, 0, 0, 250, 50, kProgramWindowFlags, "Select size of texture");
  ASSERT_NE(w, nullptr);
  ws_.AddDropDownList(1, 0, 0, 250, 100);
  const std::vector<std::string> sizes = {"64x64",     "128x128",   "256x256",  "512x512",
                                          "1024x1024", "2048x2048", "4096x4096"};
  for (const std::string& s : sizes) ws_.AppendListEntry(1, s);
  ws_.SelectListEntry(1, 2);
  ws_.AddPushButton(2, 100, 30, 50, 20, "&Ok");
  // Selecting from the program is not use of the control.
  EXPECT_FALSE(Contains(Drain(ws_), kControlEvent));

  // Centred: 1280 / 2 - 250 / 2, 1024 / 2 - 50 / 2; exactly 250 x 50.
  const Rect expected{515, 487, 765, 537};
  EXPECT_EQ(x_.Geometry(XidOf(w)), expected);
  EXPECT_EQ(w->ClientRect(), expected);
  EXPECT_EQ(ws_.WindowHandle(), w);

  const Rect list = ws_.ControlRect(1);
  EXPECT_EQ(list.left, 0);
  EXPECT_EQ(list.top, 0);
  EXPECT_EQ(list.width(), 250);
  EXPECT_GT(list.height(), 10);
  EXPECT_LE(list.bottom, 30) << "the list reaches into the button";
  EXPECT_EQ(ws_.ControlRect(2), (Rect{100, 30, 150, 50}));

  GtkComboBoxText* combo = static_cast<GtkProgramWindow*>(w)->List(1);
  ASSERT_NE(combo, nullptr);
  GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(combo));
  ASSERT_EQ(gtk_tree_model_iter_n_children(model, nullptr), 7);
  for (int i = 0; i < 7; ++i) {
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), i);
    gchar* text = gtk_combo_box_text_get_active_text(combo);
    EXPECT_EQ(std::string(text), sizes[static_cast<std::size_t>(i)]);
    g_free(text);
  }
  // Those were changes of the list as a user makes them: reported, for
  // control 1.
  std::vector<int> seen;
  ASSERT_TRUE(WaitForEvent(ws_, kControlEvent, &seen));
  EXPECT_EQ(ws_.EventControl(), 1);
  Drain(ws_);
  ws_.SelectListEntry(1, 2);
  EXPECT_EQ(ws_.SelectedListEntry(1), 2);
  ws_.SelectListEntry(1, 6);
  EXPECT_EQ(ws_.SelectedListEntry(1), 6);

  // A click in the middle of the button.
  Xdotool("mousemove --sync " + std::to_string(expected.left + 125) + " " +
          std::to_string(expected.top + 40) + " click 1");
  seen.clear();
  ASSERT_TRUE(WaitForEvent(ws_, kControlEvent, &seen));
  EXPECT_EQ(ws_.EventControl(), 2);
  EXPECT_FALSE(Contains(seen, kCloseEvent));

  // The window manager's close request is reported; the window stays.
  ASSERT_EQ(RunCommand(std::string(TEXCUT_SEND_CLOSE) + " " + std::to_string(XidOf(w))).exit_code, 0);
  ASSERT_TRUE(WaitForEvent(ws_, kCloseEvent));
  Drain(ws_);
  EXPECT_TRUE(Viewable(XidOf(w)));
  EXPECT_EQ(ws_.WindowHandle(), w);

  const unsigned long xid = XidOf(w);
  ws_.CloseWindow(0);
  EXPECT_EQ(ws_.WindowHandle(), nullptr);
  EXPECT_EQ(ws_.SelectedListEntry(1), -1);
  EXPECT_FALSE(Viewable(xid));
}

TEST_F(GtkWindowSystemTest, EditorWindowIsCentredIdlesAndReadsThePointerLive) {
  DisplayWindow* w = ws_.OpenWindow(1, 0, 0, 640, 480, kProgramWindowFlags, "Select");
  ASSERT_NE(w, nullptr);
  const Rect expected{320, 272, 960, 752};
  EXPECT_EQ(x_.Geometry(XidOf(w)), expected);
  EXPECT_EQ(w->ClientRect(), expected);
  // No window manager: the window has no frame.
  EXPECT_EQ(w->WindowRect(), expected);
  EXPECT_EQ(w->DesktopFormat(), kDesktopFormat);

  Drain(ws_);
  for (int i = 0; i < 50; ++i) ASSERT_EQ(ws_.EventPoll(), kNoEvent) << "call " << i;

  const struct {
    int x, y;  // relative to the client area's corner
    int want_x, want_y;
  } cases[] = {
      {10, 20, 10, 20}, {0, 0, 0, 0},     {640, 480, 640, 480}, {640, 0, 640, 0},
      {641, 10, -1, -1}, {10, 481, -1, -1}, {-1, 10, -1, -1},    {300, -1, -1, -1},
  };
  for (const auto& c : cases) {
    Xdotool("mousemove --sync " + std::to_string(expected.left + c.x) + " " +
            std::to_string(expected.top + c.y));
    EXPECT_EQ(ws_.ClientCursor(CursorAxis::kX), c.want_x) << c.x << "," << c.y;
    EXPECT_EQ(ws_.ClientCursor(CursorAxis::kY), c.want_y) << c.x << "," << c.y;
  }

  Xdotool("mousemove --sync " + std::to_string(expected.left + 100) + " " +
          std::to_string(expected.top + 100));
  EXPECT_EQ(ws_.LeftButtonDown(), 0);
  Xdotool("mousedown 1");
  EXPECT_NE(ButtonStateSettling(ws_, 1), 0);
  Xdotool("mouseup 1");
  EXPECT_EQ(ButtonStateSettling(ws_, 0), 0);

  // A window placed where asked when not centred.
  DisplayWindow* placed = ws_.OpenWindow(2, 40, 30, 100, 60, kNoExtraFlags, "placed");
  ASSERT_NE(placed, nullptr);
  EXPECT_EQ(x_.Geometry(XidOf(placed)), (Rect{40, 30, 140, 90}));
  EXPECT_EQ(ws_.WindowHandle(), placed);
  // The cursor follows the most recently opened window.
  Xdotool("mousemove --sync 45 37");
  EXPECT_EQ(ws_.ClientCursor(CursorAxis::kX), 5);
  EXPECT_EQ(ws_.ClientCursor(CursorAxis::kY), 7);
  ws_.CloseWindow(2);
  EXPECT_EQ(ws_.WindowHandle(), w);
}

// A frame whose every pixel differs from its neighbours.
std::unique_ptr<Surface> PatternFrame(int width, int height) {
  auto frame = Surface::Create(width, height, kDesktopFormat);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      frame->WriteRaw(x, y, static_cast<std::uint32_t>((x * 5 & 0xFF) << 16 | (y * 3 & 0xFF) << 8 |
                                                       ((x ^ y) & 0xFF)));
    }
  }
  return frame;
}

// What the screen shows in `area` once the server has carried out all that
// the program asked of it (our view is another connection, whose requests
// could otherwise come first); no event is handled.
std::vector<std::uint32_t> Shown(const XView& x, const Rect& area) {
  gdk_display_sync(gdk_display_get_default());
  return x.Grab(area);
}

// Where the screen differs from `frame` shown at `area`, or "".
std::string Mismatch(const XView& x, const Surface& frame, const Rect& area) {
  const std::vector<std::uint32_t> shown = Shown(x, area);
  if (shown.size() != static_cast<std::size_t>(area.width()) * area.height()) return "no grab";
  int bad = 0;
  std::ostringstream first;
  for (int y = 0; y < area.height(); ++y) {
    for (int i = 0; i < area.width(); ++i) {
      const std::uint32_t want = frame.ReadRaw(i, y) & 0xFFFFFF;
      const std::uint32_t got = shown[static_cast<std::size_t>(y) * area.width() + i];
      if (want != got && bad++ == 0) {
        first << "(" << i << "," << y << ") shows " << std::hex << got << " not " << want;
      }
    }
  }
  return bad == 0 ? "" : first.str() + " and " + std::to_string(bad - 1) + " more";
}

TEST_F(GtkWindowSystemTest, PresentedFramesShowAtOnceAndComeBackWhenUncovered) {
  DisplayWindow* w = ws_.OpenWindow(1, 0, 0, 640, 480, kProgramWindowFlags, "Select");
  ASSERT_NE(w, nullptr);
  Drain(ws_);
  const Rect client = w->ClientRect();

  const auto frame = PatternFrame(640, 480);
  w->PresentFrame(*frame, client);
  // No event handled: the present itself put the pixels on the screen.
  EXPECT_EQ(Mismatch(x_, *frame, client), "");

  // A smaller frame at an offset inside the client area.
  const auto small = PatternFrame(100, 50);
  const Rect place = Rect{30, 40, 130, 90}.Offset(client.left, client.top);
  w->PresentFrame(*small, place);
  EXPECT_EQ(Mismatch(x_, *small, place), "");

  // Another window over the middle, then gone: the uncovered part shows the
  // last frame again.
  w->PresentFrame(*frame, client);
  DisplayWindow* cover = ws_.OpenWindow(0, 0, 0, 250, 50, kProgramWindowFlags, "cover");
  ASSERT_NE(cover, nullptr);
  EXPECT_TRUE(HandleEventsUntil(ws_, [&] { return Mismatch(x_, *frame, client) != ""; }))
      << "the cover did not show";
  ws_.CloseWindow(0);
  std::string uncovered;
  EXPECT_TRUE(HandleEventsUntil(ws_, [&] { return (uncovered = Mismatch(x_, *frame, client)).empty(); }))
      << uncovered;

  // Invalidated: the window shows without the frame.
  auto green = Surface::Create(640, 480, kDesktopFormat);
  green->FillRaw(0x00FF00);
  w->PresentFrame(*green, client);
  EXPECT_EQ(Mismatch(x_, *green, client), "");
  w->Invalidate();
  std::vector<std::uint32_t> after;
  EXPECT_TRUE(HandleEventsUntil(ws_, [&] {
    after = Shown(x_, client);
    return after.size() == 640u * 480u && std::count(after.begin(), after.end(), 0x00FF00u) == 0;
  })) << std::count(after.begin(), after.end(), 0x00FF00u) << " of " << after.size()
      << " pixels still show the frame";
}

TEST(GtkFileFilter, MatchesWithoutRegardToCase) {
  GtkFileFilter* filter = MakeFileFilter({"Images", {"*.jpg", "*.jpeg", "*.tga"}});
  g_object_ref_sink(filter);
  EXPECT_STREQ(gtk_file_filter_get_name(filter), "Images");
  const std::pair<const char*, bool> cases[] = {
      {"X.JPG", true},  {"x.jpg", true},  {"photo.JpEg", true}, {"a.TGA", true},
      {"notes.txt", false}, {"jpg", false}, {"X.JPG.txt", false},
  };
  for (const auto& [name, match] : cases) {
    GtkFileFilterInfo info{};
    info.contains = static_cast<GtkFileFilterFlags>(GTK_FILE_FILTER_FILENAME |
                                                    GTK_FILE_FILTER_DISPLAY_NAME);
    info.filename = name;
    info.display_name = name;
    EXPECT_EQ(gtk_file_filter_filter(filter, &info) != FALSE, match) << name;
  }
  g_object_unref(filter);
}

// Shell commands run once a dialog shows and has the focus (as a Background,
// which lets them finish); after a long while, two Escapes, so that a dialog
// they did not end cannot hold the test up.
// The focus is asked for until the dialog has it (for up to 2 min): a request
// made before the server has the window viewable is refused, and keys would
// go astray.
std::string DialogKeys(const std::string& title, const std::string& commands) {
  return "id=$(xdotool search --sync --onlyvisible --name " + ShellQuote("^" + title + "$") +
         " | head -n 1); for i in $(seq 1200); do [ \"$(xdotool getwindowfocus)\" = \"$id\" ] && break;"
         " xdotool windowfocus --sync \"$id\" 2>/dev/null; sleep 0.1; done; sleep 0.3; " +
         commands + "; : >\"$1\"; sleep 20; xdotool key Escape; sleep 1; xdotool key Escape";
}

// Replaces the focused entry's text and presses Return. When the folder's
// listing comes in while the path is typed (more often on a busy machine),
// the chooser may take that Return to go to the typed folder and select the
// file there instead of answering; so if the dialog is still there after
// 15 s, its accept button is pressed (Alt and its mnemonic). The text is
// never typed again: an answer under way reads the entry as it is then.
std::string TypeAndReturn(const std::string& title, const std::string& text, char mnemonic) {
  const std::string wait_gone = "for i in $(seq 30); do xdotool search --onlyvisible --name " +
                                ShellQuote("^" + title + "$") + " >/dev/null || break; sleep 0.5; done";
  return "xdotool key ctrl+a; xdotool type " + ShellQuote(text) + "; xdotool key Return; " +
         wait_gone + "; xdotool search --onlyvisible --name " + ShellQuote("^" + title + "$") +
         " >/dev/null && xdotool key alt+" + mnemonic + "; " + wait_gone;
}

TEST_F(GtkWindowSystemTest, FileRequesterReturnsThePathOrNothing) {
  test::TempDir dir;
  test::WriteFileBytes(dir.file("X.JPG"), {1, 2, 3});
  const std::string images = "Images|*.jpg;*.jpeg;*.png;*.bmp;*.tiff;*.tga";
  const std::string folder = dir.path().string();

  {
    // The name starts in the name field, in the default's folder; the open
    // form takes a name of a file that does not exist.
    Background keys(DialogKeys("load Image", "xdotool key Return"));
    EXPECT_EQ(ws_.FileRequester("load Image", folder + "/noname.bmp", images, 0, FileRequest::kOpen),
              folder + "/noname.bmp");
  }
  {
    Background keys(DialogKeys("load Image", TypeAndReturn("load Image", folder + "/X.JPG", 'o')));
    EXPECT_EQ(ws_.FileRequester("load Image", folder + "/noname.bmp", images, 0, FileRequest::kOpen),
              folder + "/X.JPG");
  }
  {
    // The first Escape closes the name field, the second the dialog.
    Background keys(DialogKeys("load Image", "xdotool key Escape; sleep 0.3; xdotool key Escape"));
    EXPECT_EQ(ws_.FileRequester("load Image", folder + "/noname.bmp", images, 0, FileRequest::kOpen),
              "");
  }
  {
    // Saving over an existing file asks nothing.
    test::WriteFileBytes(dir.file("noname.bmp"), {1, 2, 3});
    Background keys(DialogKeys("save as bmp", "xdotool key Return"));
    EXPECT_EQ(ws_.FileRequester("save as bmp", folder + "/noname.bmp", "Bitmap|*.bmp", 0,
                                FileRequest::kSave),
              folder + "/noname.bmp");
  }
  {
    Background keys(DialogKeys("save as bmp", TypeAndReturn("save as bmp", "out", 's')));
    EXPECT_EQ(ws_.FileRequester("save as bmp", folder + "/noname.bmp", "Bitmap|*.bmp", 0,
                                FileRequest::kSave),
              folder + "/out");
  }
  // Gone from the screen once returned.
  EXPECT_NE(RunCommand("xdotool search --onlyvisible --name '^save as bmp$'").exit_code, 0);
}

TEST_F(GtkWindowSystemTest, MessageReturnsWhenDismissedAndIsGone) {
  DisplayWindow* w = ws_.OpenWindow(1, 0, 0, 640, 480, kProgramWindowFlags, "Select");
  ASSERT_NE(w, nullptr);
  Drain(ws_);
  {
    Background keys(DialogKeys("ERROR", "xdotool key Return"));
    ws_.ShowMessage("ERROR", "Can't load image.");
  }
  EXPECT_NE(RunCommand("xdotool search --onlyvisible --name '^ERROR$'").exit_code, 0);
  // The editor is still there and usable.
  EXPECT_TRUE(Viewable(XidOf(w)));
  Drain(ws_);
  EXPECT_EQ(ws_.EventPoll(), kNoEvent);
}

}  // namespace
}  // namespace texcut
