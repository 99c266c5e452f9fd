// The precise editor's lens: its setting, and the bend points placed on the
// real edges that a fitted lens is made from.
#include <cmath>

#include "app/precise/lens_curves.h"
#include "app/precise/precise_editor.h"

namespace texcut {

namespace {

// Samples a drawn edge is tested against for the pointer.
constexpr int kEdgeSamples = 32;

// Projects p onto the line through a and b and clamps t to 0..1, so beyond an end the distance is
// to that end: for a (0, 0), b (10, 0) and p (13, 4), t is 1.3, clamped to 1, giving 5. When a and
// b coincide, t stays 0, which avoids dividing by zero.
double DistanceToSegment(ScreenPoint p, ScreenPoint a, ScreenPoint b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double length2 = dx * dx + dy * dy;
  double t = length2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2 : 0;
  t = std::fmax(0, std::fmin(1, t));
  return std::hypot(a.x + t * dx - p.x, a.y + t * dy - p.y);
}

}  // namespace

void PreciseEditor::SetLens(const LensSetting& wanted) {
  // A new setting is dropped, not deferred, while anything is being dragged.
  if (drag_ != Drag::kNone) return;
  lens_wanted_ = wanted;
  ResolveLens();
  plan_ = PlanOutput(settings_, corners_, picture_width_, picture_height_, turned_);
  host_.OptionsChanged();
  host_.PreviewDue(true);
  host_.Redraw();
}

// Resolves again from lens_wanted_, the bends and the corners, and copies the result into
// settings_. PlanOutput takes settings_, so callers must plan after this, not before.
void PreciseEditor::ResolveLens() {
  lens_ = ResolveEditorLens(lens_wanted_, bends_, corners_, picture_path_, picture_width_,
                            picture_height_);
  // A profile once found is not looked up again.
  if (lens_wanted_.source == LensSource::kAuto && lens_.setting.found()) lens_wanted_ = lens_.setting;
  settings_.lens = lens_.setting;
  settings_.lens_problem = lens_.problem;
  // Cleared first, so that a lens not found leaves no earlier distortion behind.
  distortion_.reset();
  if (lens_.setting.found()) distortion_.emplace(*lens_.setting.model, *lens_.setting.frame);
}

// Lists the marks edge by edge, in the order placed. An edge without points gets one mark at its
// middle with index -1, provided PointOnEdge gives one.
std::vector<PreciseEditor::BendMark> PreciseEditor::BendMarks() const {
  std::vector<BendMark> marks;
  if (!bends_shown()) return marks;
  for (int e = 0; e < 4; ++e) {
    const auto& placed = bends_[static_cast<std::size_t>(e)];
    for (std::size_t i = 0; i < placed.size(); ++i) marks.push_back({placed[i], e, static_cast<int>(i)});
    if (placed.empty()) {
      if (auto middle = PointOnEdge(distortion(), corners_.p[e], corners_.p[(e + 1) % 4], 0.5)) {
        marks.push_back({*middle, e, -1});
      }
    }
  }
  return marks;
}

// Returns a position in the BendMarks() list, not an index into bends_, or -1. On equal distances
// the later mark wins.
int PreciseEditor::HitBend(ScreenPoint at) const {
  const auto marks = BendMarks();
  int best = -1;
  double best_distance = kGrabRadius;
  for (std::size_t i = 0; i < marks.size(); ++i) {
    const ScreenPoint s = view_.ToScreen(marks[i].at);
    const double d = std::hypot(s.x - at.x, s.y - at.y);
    if (d <= best_distance) {
      best = static_cast<int>(i);
      best_distance = d;
    }
  }
  return best;
}

bool PreciseEditor::BendDown(ScreenPoint at) {
  const int hit = HitBend(at);
  if (hit < 0) return false;
  const BendMark mark = BendMarks()[static_cast<std::size_t>(hit)];
  drag_ = Drag::kBend;
  drag_edge_ = mark.edge;
  drag_bend_ = mark.index;
  drag_bends_start_ = bends_;
  const PointF p = view_.ToPicture(at);
  // Keeps the mark from jumping to the pointer: grabbed at x 103 with the mark at 100, the offset
  // is -3, so a move to 110 puts it at 107.
  grab_offset_ = {mark.at.x - p.x, mark.at.y - p.y};
  return true;
}

void PreciseEditor::BendMove(ScreenPoint at) {
  const PointF p = view_.ToPicture(at);
  const PointF to{p.x + grab_offset_.x, p.y + grab_offset_.y};
  auto& placed = bends_[static_cast<std::size_t>(drag_edge_)];
  // The middle mark becomes a placed point once it moves.
  if (drag_bend_ < 0) {
    placed.push_back(to);
    // Later moves of this drag then shift the new point instead of adding another.
    drag_bend_ = static_cast<int>(placed.size()) - 1;
  } else {
    placed[static_cast<std::size_t>(drag_bend_)] = to;
  }
  BendsChanged(false);
}

void PreciseEditor::EndBendDrag() {
  drag_ = Drag::kNone;
  // However many moves the drag took, it is undone at once.
  if (bends_ != drag_bends_start_) history_.Record({corners_, std::move(drag_bends_start_)});
  drag_bends_start_ = {};
  // The moves asked only for fast previews, so the exact one is due now, even if nothing changed.
  host_.PreviewDue(true);
}

void PreciseEditor::BendsChanged(bool exact_preview) {
  ResolveLens();
  plan_ = PlanOutput(settings_, corners_, picture_width_, picture_height_, turned_);
  host_.PreviewDue(exact_preview);
  host_.Redraw();
}

int PreciseEditor::EdgeNear(ScreenPoint at) const {
  int best = -1;
  // Wider than the grab radius, since the real edge may lie some way off the drawn one.
  double best_distance = 3 * kGrabRadius;
  for (int e = 0; e < 4; ++e) {
    const auto curve = EdgeCurve(distortion(), corners_.p[e], corners_.p[(e + 1) % 4], kEdgeSamples);
    for (std::size_t i = 1; i < curve.size(); ++i) {
      const double d = DistanceToSegment(at, view_.ToScreen(curve[i - 1]), view_.ToScreen(curve[i]));
      if (d < best_distance) {
        best = e;
        best_distance = d;
      }
    }
  }
  return best;
}

void PreciseEditor::ToggleBendPoint() {
  if (!pointer_ || drag_ != Drag::kNone || !bends_shown()) return;
  if (const int hit = HitBend(*pointer_); hit >= 0) {
    const BendMark mark = BendMarks()[static_cast<std::size_t>(hit)];
    if (mark.index < 0) return;  // the middle mark is no point yet
    // Recorded before the change, so that undo gets the bends as they were.
    history_.Record(state());
    auto& placed = bends_[static_cast<std::size_t>(mark.edge)];
    placed.erase(placed.begin() + mark.index);
  } else {
    const int edge = EdgeNear(*pointer_);
    if (edge < 0) {
      notice_ = "B adds a bend point on an edge: point at the real edge near the drawn one";
      host_.Redraw();
      return;
    }
    history_.Record(state());
    // Stored where the pointer is, not pulled onto the drawn curve: its distance from that curve
    // is what tells the fit about the lens.
    bends_[static_cast<std::size_t>(edge)].push_back(view_.ToPicture(*pointer_));
  }
  BendsChanged(true);
}

}  // namespace texcut
