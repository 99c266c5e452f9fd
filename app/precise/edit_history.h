#pragma once

#include <optional>
#include <vector>

#include "app/precise/editor_lens.h"
#include "rectify/quad.h"

namespace texcut {

// What an undo step puts back: the corners and the bend points on the
// edges (a fitted lens is made from both, so it follows them).
struct EditState {
  Quad corners;
  BendPoints bends;
  bool operator==(const EditState&) const = default;
};

// Every edit of the corners or the bend points, for undo and redo: the
// state before each.
class EditHistory {
 public:
  // An edit from `before` was made; what was undone can no longer be redone.
  void Record(const EditState& before) {
    undo_.push_back(before);
    redo_.clear();
  }
  // The state to go back to from `now`, or nothing.
  std::optional<EditState> Undo(const EditState& now) { return Step(undo_, redo_, now); }
  std::optional<EditState> Redo(const EditState& now) { return Step(redo_, undo_, now); }
  bool can_undo() const { return !undo_.empty(); }
  bool can_redo() const { return !redo_.empty(); }

 private:
  static std::optional<EditState> Step(std::vector<EditState>& from, std::vector<EditState>& to,
                                       const EditState& now) {
    if (from.empty()) return std::nullopt;
    EditState back = std::move(from.back());
    from.pop_back();
    to.push_back(now);
    return back;
  }

  std::vector<EditState> undo_, redo_;
};

}  // namespace texcut
