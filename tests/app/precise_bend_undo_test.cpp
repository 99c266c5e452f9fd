// Undo and redo of the bend points a fitted lens is made from: every drag
// (however many moves it takes), B adding or taking away a point, and the
// corner moves between them walk back and forth through one history, and
// the lens is fitted again to the points put back.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/precise/lens_curves.h"
#include "app/precise/precise_editor.h"
#include "app/precise/scripted_editor_host.h"

namespace texcut {
namespace {

// A 6000 x 4000 photo through a barrel lens, the wall's corners clicked
// where the lens put them: the real edges bow away from the drawn ones.
constexpr double kTrueK = -0.09;

struct Fixture {
  Fixture() : lens({LensModelKind::kDivision, {kTrueK, 0, 0}}, LensfunFrame(6000, 4000)),
              editor(host, "photo.jpg", 6000, 4000, Clicked(lens)) {
    editor.Resize(1500, 1000, 1);
    LensSetting fit;
    fit.source = LensSource::kFit;
    editor.SetLens(fit);
  }
  static Quad Clicked(const LensDistortion& lens) {
    const Quad pinhole{{PointF{500, 420}, PointF{5450, 380}, PointF{5600, 3600}, PointF{380, 3550}}};
    Quad q;
    for (int i = 0; i < 4; ++i) q.p[i] = lens.Distort(pinhole.p[i]);
    return q;
  }
  // Where the real edge `e` (between the corners as they are now) passes, a
  // fraction t along it.
  PointF Real(int e, double t) const {
    return *PointOnEdge(&lens, editor.corners().p[e], editor.corners().p[(e + 1) % 4], t);
  }
  ScreenPoint Screen(PointF p) const { return editor.view().ToScreen(p); }
  // The mark of edge `e`: placed point `index`, or its middle mark (-1).
  PointF Mark(int e, int index) const {
    for (const auto& m : editor.BendMarks()) {
      if (m.edge == e && m.index == index) return m.at;
    }
    ADD_FAILURE() << "no mark " << index << " on edge " << e;
    return {};
  }
  LensDistortion lens;
  ScriptedEditorHost host;
  PreciseEditor editor;
};

enum class Op {
  kDragMiddle,   // the middle mark of `edge` onto the real edge at its middle
  kDragPoint,    // placed point `index` of `edge` onto the real edge at `t`
  kAddKey,       // B with the pointer on the real edge `edge` at `t`
  kRemoveKey,    // B over placed point `index` of `edge`
  kNudgeCorner,  // corner `edge` one pixel right by key
  kDragCorner,   // corner `edge` dragged a few pixels
  kUndoMidDrag,  // Ctrl+Z while the middle mark of `edge` is dragged, then let go
  kEscapeDrag,   // the middle mark of `edge` dragged and the drag ended by Escape
  kClickOnly,    // pressed and let go on the middle mark of `edge` without moving
  kUndo,         // Ctrl+Z
  kRedo,         // Ctrl+Shift+Z
};

struct Step {
  Op op;
  int edge = 0;
  int index = 0;
  double t = 0.5;
};

// What the editor shows after a step: the corners, the points and the lens
// fitted to them.
struct Snapshot {
  Quad corners;
  BendPoints bends;
  LensSetting lens;
  std::string problem;
  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

Snapshot Take(const PreciseEditor& editor) {
  return {editor.corners(), editor.bends(), editor.lens().setting, editor.lens().problem};
}

constexpr Modifiers kCtrl{false, true, false}, kCtrlShift{true, true, false};
// Motion events in each drag: a drag is one step whatever their number.
constexpr int kMoves = 7;

void DragVia(Fixture& f, ScreenPoint from, ScreenPoint to) {
  f.editor.PointerDown(from, PointerButton::kLeft, {});
  for (int i = 1; i <= kMoves; ++i) {
    const double s = static_cast<double>(i) / kMoves;
    f.editor.PointerMove({from.x + (to.x - from.x) * s, from.y + (to.y - from.y) * s});
  }
  f.editor.PointerUp(to, PointerButton::kLeft);
}

// Runs one step; true when it is an edit (a new state in the history).
bool Apply(Fixture& f, const Step& s) {
  PreciseEditor& e = f.editor;
  switch (s.op) {
    case Op::kDragMiddle:
      DragVia(f, f.Screen(f.Mark(s.edge, -1)), f.Screen(f.Real(s.edge, 0.5)));
      return true;
    case Op::kDragPoint:
      DragVia(f, f.Screen(f.Mark(s.edge, s.index)), f.Screen(f.Real(s.edge, s.t)));
      return true;
    case Op::kAddKey:
      e.PointerMove(f.Screen(f.Real(s.edge, s.t)));
      EXPECT_TRUE(e.KeyDown(EditorKey::kB, {}));
      return true;
    case Op::kRemoveKey:
      e.PointerMove(f.Screen(f.Mark(s.edge, s.index)));
      EXPECT_TRUE(e.KeyDown(EditorKey::kB, {}));
      return true;
    case Op::kNudgeCorner:
      while (e.selected() != s.edge) e.SelectNext(1);
      e.KeyDown(EditorKey::kRight, {});
      return true;
    case Op::kDragCorner: {
      const ScreenPoint c = f.Screen(e.corners().p[s.edge]);
      DragVia(f, c, {c.x - 6, c.y + 4});
      return true;
    }
    case Op::kUndoMidDrag: {
      const ScreenPoint from = f.Screen(f.Mark(s.edge, -1)), to = f.Screen(f.Real(s.edge, 0.5));
      e.PointerDown(from, PointerButton::kLeft, {});
      e.PointerMove({(from.x + to.x) / 2, (from.y + to.y) / 2});
      const Snapshot mid = Take(e);
      EXPECT_TRUE(e.KeyDown(EditorKey::kZ, kCtrl));
      EXPECT_EQ(Take(e), mid) << "undone in the middle of a drag";
      EXPECT_TRUE(e.dragging_bend());
      e.PointerMove(to);
      e.PointerUp(to, PointerButton::kLeft);
      return true;
    }
    case Op::kEscapeDrag: {
      const ScreenPoint from = f.Screen(f.Mark(s.edge, -1)), to = f.Screen(f.Real(s.edge, 0.5));
      e.PointerDown(from, PointerButton::kLeft, {});
      e.PointerMove({(from.x + to.x) / 2, (from.y + to.y) / 2});
      e.PointerMove(to);
      EXPECT_TRUE(e.KeyDown(EditorKey::kEscape, {}));
      EXPECT_FALSE(e.dragging_bend());
      e.PointerUp(to, PointerButton::kLeft);
      return true;
    }
    case Op::kClickOnly: {
      const ScreenPoint at = f.Screen(f.Mark(s.edge, -1));
      e.PointerDown(at, PointerButton::kLeft, {});
      EXPECT_TRUE(e.dragging_bend());
      e.PointerUp(at, PointerButton::kLeft);
      return false;
    }
    case Op::kUndo:
      EXPECT_TRUE(e.KeyDown(EditorKey::kZ, kCtrl));
      return false;
    case Op::kRedo:
      EXPECT_TRUE(e.KeyDown(EditorKey::kZ, kCtrlShift));
      return false;
  }
  return false;
}

TEST(PreciseBendUndo, EditSequencesWalkBackAndForthWithTheFitFollowingThePoints) {
  using O = Op;
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"a middle mark's drag, undone and redone", {{O::kDragMiddle, 0}, {O::kUndo}, {O::kRedo}}},
      {"each edge's drag walked back and forth",
       {{O::kDragMiddle, 0}, {O::kDragMiddle, 1}, {O::kDragMiddle, 2}, {O::kDragMiddle, 3},
        {O::kUndo}, {O::kUndo}, {O::kUndo}, {O::kUndo}, {O::kRedo}, {O::kRedo}, {O::kUndo}}},
      {"B adding and taking away points",
       {{O::kDragMiddle, 0}, {O::kAddKey, 0, 0, 0.2}, {O::kAddKey, 0, 0, 0.8},
        {O::kRemoveKey, 0, 0}, {O::kUndo}, {O::kUndo}, {O::kRedo}, {O::kUndo}, {O::kUndo},
        {O::kUndo}, {O::kRedo}, {O::kRedo}, {O::kRedo}}},
      {"B on an edge with no point yet",
       {{O::kAddKey, 1, 0, 0.3}, {O::kAddKey, 1, 0, 0.7}, {O::kUndo}, {O::kUndo}, {O::kRedo}}},
      {"a placed point moved again",
       {{O::kDragMiddle, 1}, {O::kDragPoint, 1, 0, 0.4}, {O::kDragPoint, 1, 0, 0.6}, {O::kUndo},
        {O::kUndo}, {O::kRedo}, {O::kRedo}}},
      {"a new edit drops what was undone",
       {{O::kDragMiddle, 0}, {O::kDragMiddle, 1}, {O::kUndo}, {O::kAddKey, 1, 0, 0.3},
        {O::kRedo}, {O::kUndo}, {O::kUndo}, {O::kRedo}}},
      {"corner moves and bend points in one history",
       {{O::kDragMiddle, 0}, {O::kNudgeCorner, 1}, {O::kDragPoint, 0, 0, 0.45},
        {O::kDragCorner, 2}, {O::kAddKey, 3, 0, 0.25}, {O::kUndo}, {O::kUndo}, {O::kUndo},
        {O::kUndo}, {O::kUndo}, {O::kRedo}, {O::kRedo}, {O::kRedo}, {O::kRedo}, {O::kRedo}}},
      {"a click, an undo during a drag and a drag ended by Escape",
       {{O::kClickOnly, 0}, {O::kDragMiddle, 0}, {O::kUndoMidDrag, 1}, {O::kEscapeDrag, 2},
        {O::kClickOnly, 3}, {O::kUndo}, {O::kUndo}, {O::kUndo}, {O::kRedo}}},
      {"undo and redo with nothing to walk",
       {{O::kUndo}, {O::kRedo}, {O::kDragMiddle, 3}, {O::kRedo}, {O::kUndo}, {O::kUndo}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    // The history as it should be, and where in it the editor should stand.
    std::vector<Snapshot> timeline{Take(f.editor)};
    std::size_t at = 0;
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      const Step& s = c.steps[i];
      f.host.previews.clear();
      if (Apply(f, s)) {
        const Snapshot now = Take(f.editor);
        ASSERT_NE(now, timeline[at]) << "the edit changed nothing";
        timeline.resize(at + 1);
        timeline.push_back(now);
        ++at;
      } else if (s.op == Op::kUndo && at > 0) {
        --at;
      } else if (s.op == Op::kRedo && at + 1 < timeline.size()) {
        ++at;
      }
      const Snapshot& want = timeline[at];
      EXPECT_EQ(f.editor.corners(), want.corners);
      EXPECT_EQ(f.editor.bends(), want.bends);
      EXPECT_EQ(f.editor.lens().setting, want.lens);
      EXPECT_EQ(f.editor.lens().problem, want.problem);
      EXPECT_EQ(f.editor.can_undo(), at > 0);
      EXPECT_EQ(f.editor.can_redo(), at + 1 < timeline.size());
      // The lens is the fit of the points as they are, not one left over.
      const EditorLens fresh = ResolveEditorLens(LensSetting{LensSource::kFit, {}, {}, {}, {}, {}, {}, {}},
                                                 f.editor.bends(), f.editor.corners(), "photo.jpg",
                                                 6000, 4000);
      EXPECT_EQ(f.editor.lens().setting, fresh.setting);
      EXPECT_EQ(f.editor.lens().bows, fresh.bows);
      EXPECT_EQ(f.editor.settings().lens, fresh.setting);  // what a save cuts through
      EXPECT_FALSE(f.editor.dragging_bend());
      if (!f.host.previews.empty()) {
        EXPECT_TRUE(f.host.previews.back()) << "no exact preview";
      }
    }
  }
}

TEST(PreciseBendUndo, UndoingThePointsGivesBackEachFitTheyMade) {
  // Four edges marked one after the other: each undo gives the fit of the
  // edges still marked, down to none, where the lens asks for points again.
  Fixture f;
  std::vector<std::optional<RadialModel>> models{f.editor.lens().setting.model};
  for (int e = 0; e < 4; ++e) {
    Apply(f, {Op::kDragMiddle, e});
    Apply(f, {Op::kAddKey, e, 0, 0.2});
    ASSERT_TRUE(f.editor.lens().setting.found()) << f.editor.lens().problem;
    models.push_back(f.editor.lens().setting.model);
  }
  EXPECT_NEAR(models.back()->k[0], kTrueK, 0.002);
  // Each edge's points change the fit.
  for (std::size_t i = 2; i < models.size(); ++i) EXPECT_NE(models[i], models[i - 1]);
  for (int e = 3; e >= 0; --e) {
    f.editor.Undo();  // the point added by B
    f.editor.Undo();  // the drag
    EXPECT_EQ(f.editor.lens().setting.model, models[static_cast<std::size_t>(e)]) << e;
  }
  EXPECT_FALSE(f.editor.can_undo());
  EXPECT_FALSE(f.editor.lens().setting.found());
  EXPECT_NE(f.editor.lens().problem.find("bend points"), std::string::npos) << f.editor.lens().problem;
  EXPECT_FALSE(f.editor.plan().size.has_value());
  for (int i = 0; i < 8; ++i) f.editor.Redo();
  EXPECT_EQ(f.editor.lens().setting.model, models.back());
  EXPECT_TRUE(f.editor.plan().size.has_value()) << f.editor.plan().problem;
}

}  // namespace
}  // namespace texcut

namespace texcut {
namespace {

// Moved bend points change the texture a save makes: leaving asks first,
// as for moved corners; points that came with a corner file's lens are not
// unsaved work.
TEST(PreciseBendUndo, MovedPointsAreUnsavedUntilUndoneAndPointsFromAFileAreNot) {
  Fixture f;
  ASSERT_FALSE(f.editor.unsaved());
  DragVia(f, f.Screen(f.Mark(0, -1)), f.Screen(f.Real(0, 0.5)));
  ASSERT_FALSE(f.editor.bends()[0].empty());
  EXPECT_TRUE(f.editor.unsaved());
  f.editor.Undo();
  EXPECT_FALSE(f.editor.unsaved());
  f.editor.Redo();
  EXPECT_TRUE(f.editor.unsaved());

  OutputSettings from_file = f.editor.settings();
  ASSERT_FALSE(from_file.lens.lines.empty());
  Fixture opened;
  opened.editor.SetSettings(from_file);
  EXPECT_FALSE(opened.editor.bends()[0].empty());
  EXPECT_FALSE(opened.editor.unsaved());
}

}  // namespace
}  // namespace texcut
