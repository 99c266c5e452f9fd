// The precise editor's logic driven through its scripted host: view,
// hit-testing in screen pixels, dragging, nudging, undo, leaving, saving and
// what it draws.
#include <gtest/gtest.h>

#include <cmath>

#include "app/precise/precise_editor.h"
#include "app/precise/scene.h"
#include "app/precise/scripted_editor_host.h"
#include "app/precise/status_line.h"
#include "rectify/rectified_image.h"
#include "saving/image_file.h"
#include "tests/support/test_support.h"

namespace texcut {
namespace {

// Allows for rounding in positions and zooms that should agree exactly. Checks that follow a chain
// of zooms use the wider 1e-6.
constexpr double kEps = 1e-9;

// A W x H picture's editor in an 800 x 600 logical viewport.
struct Fixture {
  // With the defaults the picture fits at 800 / 4000 = 600 / 3000 = 0.2 logical pixels per picture
  // pixel and fills the viewport exactly. Tests that save must pass the path and the size of a
  // real picture.
  explicit Fixture(std::int32_t w = 4000, std::int32_t h = 3000, int scale = 1,
                   std::string path = "/pictures/wall.jpg")
      : editor(host, std::move(path), w, h) {
    editor.Resize(800, 600, scale);
  }
  // Uses the view and the corners as they are at the call, so a point kept from before a scroll or
  // a move is out of date.
  ScreenPoint CornerOnScreen(int i) const { return editor.view().ToScreen(editor.corners().p[i]); }
  ScriptedEditorHost host;
  PreciseEditor editor;
};

TEST(PreciseView, FitShowsTheWholePictureCentredAtItsOwnAspect) {
  // The first picture fills the viewport, the second touches only top and bottom and the third
  // only left and right. The 20 x 10 one would need a zoom of 40 to touch, beyond the sixteen
  // device pixels named in the next test.
  for (auto [w, h] : {std::pair{4000, 3000}, {1000, 3000}, {3000, 500}, {20, 10}}) {
    ViewTransform v;
    v.SetPicture(w, h);
    v.SetViewport(800, 600, 1);
    const ScreenPoint tl = v.ToScreen({0, 0}), br = v.ToScreen({double(w), double(h)});
    EXPECT_NEAR((tl.x + br.x) / 2, 400, kEps) << w << "x" << h;
    EXPECT_NEAR((tl.y + br.y) / 2, 300, kEps) << w << "x" << h;
    EXPECT_NEAR((br.x - tl.x) / (br.y - tl.y), double(w) / h, 1e-9) << w << "x" << h;
    EXPECT_GE(tl.x, -kEps);
    EXPECT_GE(tl.y, -kEps);
    // One side touches the viewport, unless the picture is too small to
    // reach it within the largest zoom.
    const bool touches = std::abs(br.x - tl.x - 800) < 1e-6 || std::abs(br.y - tl.y - 600) < 1e-6;
    EXPECT_TRUE(touches || v.device_zoom() == kMaxDevicePixelsPerPicturePixel) << w << "x" << h;
  }
}

// At the fit the picture fills the viewport exactly, so every pivot lies on it from the start. The
// steps overshoot the limit on purpose: at scale 1 the zoom goes 0.2, 0.25, 0.75, 5.625, 3.375 and
// then to 135 if nothing stopped it.
TEST(PreciseView, ZoomKeepsThePicturePointUnderThePointerAndStopsAtSixteenDevicePixels) {
  for (int scale : {1, 2}) {
    for (ScreenPoint pivot : {ScreenPoint{400, 300}, {1, 1}, {799, 599}, {37.25, 512.5}}) {
      ViewTransform v;
      v.SetPicture(4000, 3000);
      v.SetViewport(800, 600, scale);
      // In and out by uneven steps, each time about the same point.
      for (double factor : {1.25, 3.0, 7.5, 0.6, 40.0, 2.0}) {
        // The point has to be read before the zoom, since afterwards the same pointer position
        // could belong to another one.
        const PointF held = v.ToPicture(pivot);
        v.ZoomAbout(pivot, factor);
        const ScreenPoint now = v.ToScreen(held);
        EXPECT_NEAR(now.x, pivot.x, 1e-6) << "scale " << scale << " factor " << factor;
        EXPECT_NEAR(now.y, pivot.y, 1e-6) << "scale " << scale << " factor " << factor;
        EXPECT_LE(v.device_zoom(), kMaxDevicePixelsPerPicturePixel + kEps);
      }
      EXPECT_NEAR(v.device_zoom(), kMaxDevicePixelsPerPicturePixel, kEps);
      // zoom() counts logical pixels and device_zoom() device pixels, so at scale 2 the limit is
      // reached at half the logical zoom.
      EXPECT_NEAR(v.zoom(), kMaxDevicePixelsPerPicturePixel / scale, kEps);
      v.ZoomAbout(pivot, 1e-6);  // out past the fit: fitted again
      EXPECT_TRUE(v.fitted());
      EXPECT_NEAR(v.zoom(), v.fit_zoom(), kEps);
    }
  }
}

// The picture is pushed far to the right and up, so its left edge must stop short of the
// viewport's right side and its bottom edge short of the top.
TEST(PreciseView, PanningKeepsSomeOfThePictureInView) {
  ViewTransform v;
  v.SetPicture(4000, 3000);
  v.SetViewport(800, 600, 1);
  v.ZoomAbout({400, 300}, 8);
  v.PanBy(1e6, -1e6);
  const ScreenPoint tl = v.ToScreen({0, 0}), br = v.ToScreen({4000, 3000});
  EXPECT_LT(tl.x, 800);
  EXPECT_GT(br.y, 0);
  v.PanBy(-50, 20);  // and it moves back by what is asked
  // The way beyond the stop must not be remembered: if it were, a pan of 50 back would seem to do
  // nothing until the excess was used up.
  EXPECT_NEAR(v.ToScreen({0, 0}).x, tl.x - 50, kEps);
  EXPECT_NEAR(v.ToScreen({0, 0}).y, tl.y + 20, kEps);
}

// After a zoom of one's own, the picture point at the old centre (400, 300) has to appear at the
// new centre (600, 350) with the zoom unchanged. A fitted view gives up its zoom and fits the new
// size.
TEST(PreciseView, ResizingKeepsTheZoomAndThePictureAtTheCentreOrRefits) {
  ViewTransform v;
  v.SetPicture(4000, 3000);
  v.SetViewport(800, 600, 1);
  v.ZoomAbout({250, 170}, 6);
  const double zoom = v.zoom();
  const PointF centre = v.ToPicture({400, 300});
  v.SetViewport(1200, 700, 1);
  EXPECT_DOUBLE_EQ(v.zoom(), zoom);
  EXPECT_NEAR(v.ToPicture({600, 350}).x, centre.x, 1e-9);
  EXPECT_NEAR(v.ToPicture({600, 350}).y, centre.y, 1e-9);
  v.Fit();
  v.SetViewport(400, 400, 2);  // fitted: fits the new size
  EXPECT_TRUE(v.fitted());
  // The width decides: 400 / 4000 = 0.1 is less than 400 / 3000. The scale of 2 does not enter, as
  // zoom() is in logical pixels.
  EXPECT_NEAR(v.zoom(), 0.1, 1e-12);
  EXPECT_NEAR(v.ToScreen({2000, 1500}).x, 200, 1e-9);
  EXPECT_NEAR(v.ToScreen({2000, 1500}).y, 200, 1e-9);
}

// The reach is a circle and not a square: (7, 7) is 9.9 away and takes the corner, while (7.2,
// 7.2) is 10.2 away and does not. The same offsets must hold at each zoom, so the distance is
// measured on the screen and not in the picture.
TEST(PreciseEditorInput, TheGrabRadiusIsTenLogicalPixelsAtEveryZoomAndScale) {
  for (int scale : {1, 2}) {
    for (double zoom_steps : {0.0, 3.0, 10.0, 30.0}) {
      Fixture f(4000, 3000, scale);
      // Scrolling about the corner itself keeps it in place on the screen however far the view
      // zooms in.
      f.editor.Scroll(f.CornerOnScreen(2), zoom_steps);
      const ScreenPoint c = f.CornerOnScreen(2);
      struct Case {
        double dx, dy;
        bool takes;
      } cases[] = {{0, 0, true}, {9.9, 0, true}, {0, -9.9, true}, {7, 7, true},
                   {10.1, 0, false}, {0, 10.1, false}, {7.2, 7.2, false}};
      for (const Case& k : cases) {
        // HitTest gives the index of the corner, here 2 for P3, or -1 when none is within reach.
        EXPECT_EQ(f.editor.HitTest({c.x + k.dx, c.y + k.dy}), k.takes ? 2 : -1)
            << "scale " << scale << " zoom steps " << zoom_steps << " offset " << k.dx << "," << k.dy;
      }
    }
  }
}

// At the fit of 0.2 the three picture pixels are only 0.6 on the screen. One pixel left of P1 is 1
// from P1 and 1.6 from P2, so both could be taken and the distance has to decide, not the order.
TEST(PreciseEditorInput, APressTakesTheNearestCornerWithinReach) {
  Fixture f;
  Quad q = f.editor.corners();
  const PointF p1 = q.p[0];
  q.p[1] = {p1.x + 3, p1.y};  // P2 three picture pixels right of P1: both within reach
  f.editor.SetCorners(q);
  const ScreenPoint a = f.CornerOnScreen(0), b = f.CornerOnScreen(1);
  EXPECT_EQ(f.editor.HitTest({a.x - 1, a.y}), 0);
  EXPECT_EQ(f.editor.HitTest({b.x + 1, b.y}), 1);
}

TEST(PreciseEditorInput, ADragMovesTheCornerLiveByThePointersWayAndIsOneUndoStep) {
  Fixture f;
  f.editor.Scroll({400, 300}, 6);
  const Quad before = f.editor.corners();
  const ScreenPoint c = f.CornerOnScreen(3);
  // The offset (4, -3) is 5 pixels long, well inside the grab radius.
  const ScreenPoint grab{c.x + 4, c.y - 3};  // off centre: the corner must not jump
  f.editor.PointerDown(grab, PointerButton::kLeft, {});
  EXPECT_EQ(f.editor.selected(), 3);
  // Drops the previews asked for while setting up, so that the list below holds those of the drag
  // alone.
  f.host.previews.clear();
  f.editor.PointerMove({grab.x + 10, grab.y + 5});
  f.editor.PointerMove({grab.x + 33, grab.y - 17});
  const double zoom = f.editor.view().zoom();
  // The way is counted from the press: only the last position, 33 right and 17 up, matters, and
  // the first move's 10 and 5 are not added to it. Dividing by the zoom turns screen pixels into
  // picture pixels.
  EXPECT_NEAR(f.editor.corners().p[3].x, before.p[3].x + 33 / zoom, 1e-9);
  EXPECT_NEAR(f.editor.corners().p[3].y, before.p[3].y - 17 / zoom, 1e-9);
  EXPECT_EQ(f.host.previews, (std::vector<bool>{false, false}));  // fast while dragging
  ASSERT_TRUE(BuildScene(f.editor).loupe.has_value());
  f.editor.PointerUp({grab.x + 33, grab.y - 17}, PointerButton::kLeft);
  EXPECT_EQ(f.host.previews.back(), true);  // exact once let go
  for (int i : {0, 1, 2}) EXPECT_EQ(f.editor.corners().p[i], before.p[i]);
  f.editor.Undo();
  EXPECT_EQ(f.editor.corners(), before);
  // Two moves were made but a single undo leaves nothing more to undo, so the step is recorded for
  // the drag and not for each move.
  EXPECT_FALSE(f.editor.can_undo());
}

// During a drag Escape ends only the drag; the window stays open and the host is not asked to
// close it.
TEST(PreciseEditorInput, EscapeDuringADragPutsTheCornerBack) {
  Fixture f;
  const Quad before = f.editor.corners();
  const ScreenPoint c = f.CornerOnScreen(0);
  f.editor.PointerDown(c, PointerButton::kLeft, {});
  f.editor.PointerMove({c.x - 50, c.y - 40});
  f.editor.KeyDown(EditorKey::kEscape, {});
  EXPECT_EQ(f.editor.corners(), before);
  EXPECT_FALSE(f.host.closed);
  // The button is still down after Escape. Letting it go must neither move the corner to the
  // pointer nor leave an undo step.
  f.editor.PointerUp({c.x - 50, c.y - 40}, PointerButton::kLeft);
  EXPECT_EQ(f.editor.corners(), before);
  EXPECT_FALSE(f.editor.can_undo());
}

// The first modifier makes the step 10 and the third makes it 0.1. Picture y grows downwards, so
// the up arrow subtracts.
TEST(PreciseEditorInput, ArrowsNudgeTheSelectedCornerByOneTenOrATenthOfAPixel) {
  struct Case {
    EditorKey key;
    Modifiers mods;
    double dx, dy;
  } cases[] = {
      {EditorKey::kLeft, {}, -1, 0},           {EditorKey::kRight, {}, 1, 0},
      {EditorKey::kUp, {}, 0, -1},             {EditorKey::kDown, {}, 0, 1},
      {EditorKey::kRight, {true, false, false}, 10, 0},
      {EditorKey::kUp, {true, false, false}, 0, -10},
      {EditorKey::kLeft, {false, false, true}, -0.1, 0},
      {EditorKey::kDown, {false, false, true}, 0, 0.1},
  };
  for (const Case& c : cases) {
    Fixture f;
    const Quad before = f.editor.corners();
    f.editor.KeyDown(c.key, c.mods);  // nothing selected: nothing moves
    EXPECT_EQ(f.editor.corners(), before);
    // Nothing is selected at first, so the first Tab takes index 0 and the second takes index 1.
    f.editor.KeyDown(EditorKey::kTab, {});
    f.editor.KeyDown(EditorKey::kTab, {});  // P2
    ASSERT_EQ(f.editor.selected(), 1);
    f.editor.KeyDown(c.key, c.mods);
    EXPECT_NEAR(f.editor.corners().p[1].x, before.p[1].x + c.dx, 1e-12);
    EXPECT_NEAR(f.editor.corners().p[1].y, before.p[1].y + c.dy, 1e-12);
    EXPECT_EQ(f.editor.corners().p[0], before.p[0]);
  }
}

TEST(PreciseEditorInput, TabAndShiftTabWalkTheCornersBothWays) {
  Fixture f;
  std::vector<int> seen;
  for (int i = 0; i < 5; ++i) {
    f.editor.KeyDown(EditorKey::kTab, {});
    seen.push_back(f.editor.selected());
  }
  for (int i = 0; i < 3; ++i) {
    f.editor.KeyDown(EditorKey::kTab, {true, false, false});
    seen.push_back(f.editor.selected());
  }
  // The fifth Tab wraps from 3 to 0, and the first step back wraps from 0 to 3.
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 0, 3, 2, 1}));
}

// states[i] holds the corners after i moves: a nudge, a fine nudge and a drag. Selecting a corner
// must not count as a step, or three undos would not lead back to states[0].
TEST(PreciseEditorInput, UndoAndRedoWalkEveryMoveAndANewMoveDropsTheRedos) {
  Fixture f;
  std::vector<Quad> states{f.editor.corners()};
  f.editor.SelectNext(1);
  f.editor.KeyDown(EditorKey::kRight, {});
  states.push_back(f.editor.corners());
  f.editor.SelectNext(1);
  f.editor.KeyDown(EditorKey::kDown, {false, false, true});
  states.push_back(f.editor.corners());
  const ScreenPoint c = f.CornerOnScreen(2);
  f.editor.PointerDown(c, PointerButton::kLeft, {});
  f.editor.PointerMove({c.x + 20, c.y + 20});
  f.editor.PointerUp({c.x + 20, c.y + 20}, PointerButton::kLeft);
  states.push_back(f.editor.corners());
  const Modifiers ctrl{false, true, false}, ctrl_shift{true, true, false};
  for (int i = 3; i > 0; --i) {
    f.editor.KeyDown(EditorKey::kZ, ctrl);
    EXPECT_EQ(f.editor.corners(), states[i - 1]);
  }
  f.editor.KeyDown(EditorKey::kZ, ctrl);  // nothing left to undo
  EXPECT_EQ(f.editor.corners(), states[0]);
  for (int i = 1; i <= 3; ++i) {
    f.editor.KeyDown(EditorKey::kZ, ctrl_shift);
    EXPECT_EQ(f.editor.corners(), states[i]);
  }
  // Two undos leave two steps to redo, and the nudge that follows has to drop both of them.
  f.editor.Undo();
  f.editor.Undo();
  f.editor.SelectNext(1);
  f.editor.KeyDown(EditorKey::kUp, {});
  EXPECT_FALSE(f.editor.can_redo());
}

// In the first case the host would answer no, yet the window closes, because unmoved corners raise
// no question.
TEST(PreciseEditorLeaving, EscapeAsksOnlyWhenCornersMovedSinceTheLastSave) {
  struct Case {
    bool move;
    bool answer;
    int questions;
    bool closed;
  } cases[] = {{false, false, 0, true}, {true, false, 1, false}, {true, true, 1, true}};
  for (const Case& c : cases) {
    Fixture f;
    f.host.leave_answer = c.answer;
    if (c.move) {
      f.editor.SelectNext(1);
      f.editor.Nudge(0.5, 0);
    }
    f.editor.KeyDown(EditorKey::kEscape, {});
    EXPECT_EQ(f.host.leave_questions, c.questions) << c.move << c.answer;
    EXPECT_EQ(f.host.closed, c.closed) << c.move << c.answer;
  }
  Fixture f;  // moved there and back: nothing to lose
  f.editor.SelectNext(1);
  f.editor.Nudge(1, 0);
  // The corners are back where they began although a redo is possible, so what counts is where the
  // corners are and not whether there is a history.
  f.editor.Undo();
  f.editor.Leave();
  EXPECT_EQ(f.host.leave_questions, 0);
  EXPECT_TRUE(f.host.closed);
}

// A 4:3 surface seen turned 40 degrees and tilted 25 by a pinhole camera
// (focal length 3000 px) in a 4000 x 3000 picture.
Quad TurnedFourByThree() {
  // a turns the surface about its upright axis and b then tilts it about the level one, at a
  // distance of z0 = 9. The depth z0 + z2 stays between about 7.2 and 10.8, so each corner is in
  // front of the camera and the division is sound.
  const double a = 40 * M_PI / 180, b = 25 * M_PI / 180, f = 3000, z0 = 9;
  Quad q;
  const double xs[] = {-2, 2, 2, -2}, ys[] = {-1.5, -1.5, 1.5, 1.5};
  for (int i = 0; i < 4; ++i) {
    const double x1 = xs[i] * std::cos(a), z1 = xs[i] * std::sin(a);
    const double y2 = ys[i] * std::cos(b) - z1 * std::sin(b), z2 = ys[i] * std::sin(b) + z1 * std::cos(b);
    // The shifts of 0.3 and -0.2 take the surface off the camera's axis, which passes through the
    // picture's centre (2000, 1500).
    q.p[i] = {2000 + f * (x1 + 0.3) / (z0 + z2), 1500 + f * (y2 - 0.2) / (z0 + z2)};
  }
  return q;
}

// The aspect is not given but has to be found from the four corners: the surface is 4 by 3 units,
// hence 1.333. With the default settings the output is then 1024 x 768.
TEST(PreciseEditorStatus, ShowsCornersAspectOutputSizeAndLargestUsefulSize) {
  Fixture f;
  f.editor.SetCorners(TurnedFourByThree());
  const std::string s = FormatStatus(f.editor);
  EXPECT_NE(s.find("aspect 1.333 (camera)"), std::string::npos) << s;
  EXPECT_NE(s.find("output 1024 x 768"), std::string::npos) << s;
  const OutputSize largest = f.editor.plan().largest_useful;
  // The largest useful size is in whole pixels, so its ratio can only come near 4 / 3.
  EXPECT_NEAR(double(largest.width) / largest.height, 4.0 / 3, 0.01);
  EXPECT_NE(s.find("largest useful " + std::to_string(largest.width) + " x " +
                   std::to_string(largest.height)),
            std::string::npos) << s;
  char p3[64];
  // The labels count from 1, so P3 is p[2].
  std::snprintf(p3, sizeof p3, "P3 %.2f, %.2f", f.editor.corners().p[2].x, f.editor.corners().p[2].y);
  EXPECT_NE(s.find(p3), std::string::npos) << s;

  OutputSettings classic;
  classic.mapping = Mapping::kClassic;
  classic.size = *ParseSizeRequest("1000");
  f.editor.SetSettings(classic);
  // Having no output size is a state the plan can be in; the status line then gives the reason in
  // place of the numbers.
  EXPECT_FALSE(f.editor.plan().size.has_value());
  EXPECT_NE(FormatStatus(f.editor).find("output none: the classic mapping"), std::string::npos);
}

// With both sides typed the ratio of 2 is ignored, so 300x200 stays as it is although it is 1.5 to
// 1. With one side it decides: x600 becomes 1200 x 600.
TEST(PreciseEditorStatus, BothSidesTypedFixTheOutputWhateverTheAspect) {
  struct Case {
    const char* size;
    AspectRule aspect;
    OutputSize expected;
  } cases[] = {
      {"2048x1024", AspectRule::kAuto, {2048, 1024}},
      {"300x200", AspectRule::kFixed, {300, 200}},
      {"1000", AspectRule::kFixed, {1000, 500}},  // one side: the ratio, 2, decides
      {"x600", AspectRule::kFixed, {1200, 600}},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.editor.SetCorners(TurnedFourByThree());
    OutputSettings s;
    s.size = *ParseSizeRequest(c.size);
    s.aspect = c.aspect;
    s.ratio = 2;
    f.editor.SetSettings(s);
    ASSERT_TRUE(f.editor.plan().size.has_value()) << c.size << ": " << f.editor.plan().problem;
    EXPECT_EQ(*f.editor.plan().size, c.expected) << c.size;
    // What Save hands the cut resolves to the same size.
    const ProjectiveJob job = MakeProjectiveJob(s, f.editor.corners(), "in.png", "out.png");
    // ResolveOutputSize refuses two typed sides together with an aspect, so for 300x200 the job
    // must not still carry kFixed, or this gives a message and no size.
    const auto resolved = ResolveOutputSize(job.size, job.aspect == AspectRule::kFixed
                                                          ? std::optional<double>(job.ratio)
                                                          : std::nullopt);
    // An automatic aspect comes from the corners, which this call is not given, so there is
    // nothing to compare.
    if (job.aspect != AspectRule::kAuto) {
      ASSERT_TRUE(std::holds_alternative<OutputSize>(resolved)) << c.size;
      EXPECT_EQ(std::get<OutputSize>(resolved), c.expected) << c.size;
    }
  }
}

TEST(PreciseEditorInput, SpaceDragAndTheMiddleButtonPanWithoutMovingCorners) {
  for (bool space : {true, false}) {
    Fixture f;
    f.editor.Scroll({400, 300}, 8);
    const Quad before = f.editor.corners();
    const ScreenPoint c = f.CornerOnScreen(0);  // even pressed on a handle
    // The origin is taken before the press, and the pan must move it by the pointer's way in
    // screen pixels, without dividing by the zoom.
    const ScreenPoint origin = f.editor.view().origin();
    PointerButton button = PointerButton::kMiddle;
    if (space) {
      f.editor.KeyDown(EditorKey::kSpace, {});
      button = PointerButton::kLeft;
    }
    f.editor.PointerDown(c, button, {});
    f.editor.PointerMove({c.x + 25, c.y - 15});
    f.editor.PointerUp({c.x + 25, c.y - 15}, button);
    EXPECT_EQ(f.editor.corners(), before) << "space " << space;
    EXPECT_NEAR(f.editor.view().origin().x, origin.x + 25, kEps) << "space " << space;
    EXPECT_NEAR(f.editor.view().origin().y, origin.y - 15, kEps) << "space " << space;
  }
  Fixture f;  // a middle double click fits again
  f.editor.Scroll({100, 100}, 5);
  ASSERT_FALSE(f.editor.view().fitted());
  // The last argument marks a double click. The press alone refits the view, with no release
  // needed.
  f.editor.PointerDown({300, 300}, PointerButton::kMiddle, {}, true);
  EXPECT_TRUE(f.editor.view().fitted());
}

// Only the inner lines are guides, kGridCells - 1 each way, as the outline already draws the
// border.
TEST(PreciseEditorScene, GridFollowsTheMappingAndClassicShowsItsDiagonal) {
  Fixture f;
  f.editor.SetCorners(TurnedFourByThree());
  Scene scene = BuildScene(f.editor);
  ASSERT_EQ(scene.guides.size(), std::size_t{2 * (kGridCells - 1)});
  // The middle lines of a projective grid cross where the quad's diagonals do.
  const auto& o = scene.outline;
  auto cross = [](ScreenPoint a, ScreenPoint b, ScreenPoint c, ScreenPoint d) {
    // Intersects the line through a and b with the one through c and d. den is zero for parallel
    // lines, which neither pair given below is.
    const double den = (a.x - b.x) * (c.y - d.y) - (a.y - b.y) * (c.x - d.x);
    const double t = ((a.x - c.x) * (c.y - d.y) - (a.y - c.y) * (c.x - d.x)) / den;
    return ScreenPoint{a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
  };
  // Guides are stored in pairs, one line of each direction per step. With 8 cells the middle pair
  // would be at 6 and 7; an odd number of cells would have no middle line.
  const Segment& mid_u = scene.guides[2 * (kGridCells / 2 - 1)];
  const Segment& mid_v = scene.guides[2 * (kGridCells / 2 - 1) + 1];
  const ScreenPoint grid_centre = cross(mid_u.a, mid_u.b, mid_v.a, mid_v.b);
  // A projective mapping keeps lines straight and their crossings in place, so the middle of the
  // flat surface falls where the diagonals of its picture meet. An even spacing along the sides
  // would miss that point.
  const ScreenPoint diagonals = cross(o[0], o[2], o[1], o[3]);
  EXPECT_NEAR(grid_centre.x, diagonals.x, 1e-6);
  EXPECT_NEAR(grid_centre.y, diagonals.y, 1e-6);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(scene.handles[i].corner, i);

  OutputSettings classic;
  classic.mapping = Mapping::kClassic;
  classic.size = *ParseSizeRequest("512");
  f.editor.SetSettings(classic);
  // o refers to scene.outline, so after this assignment it reads the new scene's outline.
  scene = BuildScene(f.editor);
  ASSERT_EQ(scene.guides.size(), 1u);
  EXPECT_EQ(scene.guides[0].a, o[1]);  // P2 to P4
  EXPECT_EQ(scene.guides[0].b, o[3]);
}

// The corners lie in the middle, in each corner of the viewport and close to two edges, and the
// pointer is on the corner or 60 pixels off both ways. Near an edge the pointer can be outside the
// viewport, and the box must still stay within it.
TEST(PreciseEditorScene, TheLoupeStaysInViewClearOfTheCornerAndThePointer) {
  const double w = 800, h = 600;
  for (ScreenPoint corner : {ScreenPoint{400, 300}, {5, 5}, {795, 5}, {5, 595}, {795, 595},
                             {400, 2}, {2, 300}}) {
    for (ScreenPoint d : {ScreenPoint{0, 0}, {-60, -60}, {60, -60}, {-60, 60}, {60, 60}}) {
      const ScreenPoint pointer{corner.x + d.x, corner.y + d.y};
      const ScreenPoint box = PlaceLoupe(corner, {400, 300}, pointer, w, h);
      auto inside = [&](ScreenPoint p) {
        // The border belongs to the box, so a box that merely touches the corner or the pointer
        // fails as well.
        return p.x >= box.x && p.x <= box.x + kLoupeSide && p.y >= box.y && p.y <= box.y + kLoupeSide;
      };
      EXPECT_FALSE(inside(corner)) << corner.x << "," << corner.y;
      EXPECT_FALSE(inside(pointer)) << corner.x << "," << corner.y << " pointer " << d.x << "," << d.y;
      EXPECT_GE(box.x, 0);
      EXPECT_GE(box.y, 0);
      EXPECT_LE(box.x + kLoupeSide, w);
      EXPECT_LE(box.y + kLoupeSide, h);
    }
  }
  // Out from the quad where there is room.
  const ScreenPoint p1_box = PlaceLoupe({250, 250}, {400, 400}, std::nullopt, w, h);
  EXPECT_LT(p1_box.x + kLoupeSide, 250);
  EXPECT_LT(p1_box.y + kLoupeSide, 250);
  const ScreenPoint p3_box = PlaceLoupe({450, 350}, {300, 200}, std::nullopt, w, h);
  EXPECT_GT(p3_box.x, 450);
  EXPECT_GT(p3_box.y, 350);
  // Dragging P3 (the pointer on it): out from the quad, but not under the
  // hand below right of the pointer.
  const ScreenPoint p3_dragged = PlaceLoupe({450, 350}, {300, 200}, ScreenPoint{450, 350}, w, h);
  // The test is on the middle of the box: it may lie below the pointer or to the right of it, but
  // not both.
  EXPECT_FALSE(p3_dragged.x + kLoupeSide / 2 > 450 && p3_dragged.y + kLoupeSide / 2 > 350);
    // Shown at 8 device pixels per picture pixel, centred on the exact corner.
  Fixture f(4000, 3000, 2);
  // A selected corner is enough for a loupe; no drag is needed.
  f.editor.SelectNext(1);
  const auto loupe = BuildScene(f.editor).loupe;
  ASSERT_TRUE(loupe.has_value());
  EXPECT_EQ(loupe->centre, f.editor.corners().p[0]);
  // The loupe's zoom is in logical pixels, so at scale 2 it is doubled to get device pixels.
  EXPECT_DOUBLE_EQ(loupe->zoom * 2, kLoupeMagnification);
}

// A small real picture for the saving cases.
std::string WritePicture(const test::TempDir& dir) {
  // The size must agree with the 64 and 48 that the saving tests pass to Fixture.
  auto image = RectifiedImage::Create(64, 48);
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) image->row(y)[x] = (x * 4u) << 16 | (y * 5u) << 8 | 0x40;
  }
  const std::string path = dir.file("wall.png");
  EXPECT_TRUE(WriteImageFile(image->View(), path.c_str(), ImageFileFormat::kPng));
  return path;
}

TEST(PreciseEditorSaving, OffersThePicturesNameAsPngAndWritesWhatTheSettingsSay) {
  test::TempDir dir;
  Fixture f(64, 48, 1, WritePicture(dir));
  OutputSettings s;
  s.size = *ParseSizeRequest("40x30");
  s.aspect = AspectRule::kSquare;
  f.editor.SetSettings(s);
  // The answers are used in order: the empty one cancels the first Save and the path goes to the
  // second.
  f.host.save_answers = {"", dir.file("out.png")};
  EXPECT_FALSE(f.editor.Save());  // cancelled: nothing written, nothing asked after
  // The one PNG is the picture itself.
  EXPECT_TRUE(test::FilesIn(dir.path().string(), ".png").size() == 1);
  f.editor.SelectNext(1);
  // Without this move the corners would count as saved from the start, and the check after the
  // save would prove nothing.
  f.editor.Nudge(0.1, 0);
  EXPECT_TRUE(f.editor.Save());
  ASSERT_EQ(f.host.save_questions.size(), 2u);
  EXPECT_EQ(f.host.save_questions[1].first, dir.path().string());
  EXPECT_EQ(f.host.save_questions[1].second, "wall.png");
  ASSERT_EQ(f.host.saved.size(), 1u);
  EXPECT_EQ(f.host.saved[0].second, f.editor.corners());
  const auto size = ReadPictureSize(dir.file("out.png"));
  ASSERT_TRUE(size.has_value());
  EXPECT_EQ(*size, (OutputSize{40, 30}));
  EXPECT_FALSE(f.editor.unsaved());
  EXPECT_TRUE(f.host.errors.empty());
}

// The three failures come at different points: a folder that does not exist, a file type that is
// not known, and a type the classic mapping does not write. Each must give one message and leave
// the moved corners in place and unsaved.
TEST(PreciseEditorSaving, FailuresAreShownAndLoseNothing) {
  test::TempDir dir;
  const std::string picture = WritePicture(dir);
  struct Case {
    Mapping mapping;
    std::string answer;
    const char* says;
  } cases[] = {
      {Mapping::kProjective, dir.file("no-such-folder/out.png"), "Can't write"},
      {Mapping::kProjective, dir.file("out.jpg"), "Unknown output type"},
      {Mapping::kClassic, dir.file("out.png"), "BMP files only"},
  };
  for (const Case& c : cases) {
    Fixture f(64, 48, 1, picture);
    OutputSettings s;
    s.mapping = c.mapping;
    s.size = *ParseSizeRequest("64");
    f.editor.SetSettings(s);
    f.editor.SelectNext(1);
    f.editor.Nudge(2, 1);
    const Quad moved = f.editor.corners();
    f.host.save_answers = {c.answer};
    f.editor.Save();  // refused at once, or started and failed
    ASSERT_EQ(f.host.errors.size(), 1u) << c.answer;
    EXPECT_NE(f.host.errors[0].find(c.says), std::string::npos) << f.host.errors[0];
    EXPECT_EQ(f.editor.corners(), moved);
    EXPECT_TRUE(f.editor.unsaved());
    EXPECT_TRUE(f.host.saved.empty());
    // Neither a half-written texture nor a corner file may stay behind. The cases share the
    // directory, so a leftover would also fail the cases after it.
    EXPECT_EQ(test::FilesIn(dir.path().string()).size(), 1u);  // only the picture
  }
}

TEST(PreciseEditorSaving, TheClassicMappingRefusesAPictureTurnedByItsTag) {
  // The classic cut reads the stored pixels: corners placed on the upright
  // picture would cut elsewhere.
  ScriptedEditorHost host;
  // The last argument says that the picture was turned by its tag.
  PreciseEditor editor(host, "/pictures/phone.jpg", 3000, 4000, std::nullopt, true);
  OutputSettings s;
  s.mapping = Mapping::kClassic;
  s.size = *ParseSizeRequest("512");
  editor.SetSettings(s);
  host.save_answers = {"/pictures/out.bmp"};
  EXPECT_FALSE(editor.Save());
  ASSERT_EQ(host.errors.size(), 1u);
  EXPECT_NE(host.errors[0].find("orientation tag"), std::string::npos) << host.errors[0];
  // The refusal comes before the dialog, so the user is not asked for a name that cannot be used.
  EXPECT_TRUE(host.save_questions.empty());
  s.mapping = Mapping::kProjective;
  editor.SetSettings(s);
  // The tag stands in the way of the classic mapping only: the same picture and size give a plan
  // again once the mapping is projective.
  EXPECT_TRUE(editor.plan().size.has_value());
}

// A size of 128 gives 128 x 128 although the picture is 4:3, as this mapping does not follow the
// picture's aspect.
TEST(PreciseEditorSaving, TheClassicMappingCutsASquareBmp) {
  test::TempDir dir;
  Fixture f(64, 48, 1, WritePicture(dir));
  OutputSettings s;
  s.mapping = Mapping::kClassic;
  s.size = *ParseSizeRequest("128");
  f.editor.SetSettings(s);
  f.host.save_answers = {dir.file("out.bmp")};
  ASSERT_TRUE(f.editor.Save()) << (f.host.errors.empty() ? "" : f.host.errors[0]);
  // The offered extension follows the mapping: a PNG picture is offered as a BMP here.
  EXPECT_EQ(f.host.save_questions[0].second, "wall.bmp");
  EXPECT_EQ(ReadPictureSize(dir.file("out.bmp")), (OutputSize{128, 128}));
}

}  // namespace
}  // namespace texcut
