#pragma once

#include <optional>
#include <vector>

#include "rectify/quad.h"

namespace texcut {

// Every move of the corners, for undo and redo: the corners before each.
class EditHistory {
 public:
  // A move from `before` was made; what was undone can no longer be redone.
  void Record(const Quad& before) {
    undo_.push_back(before);
    redo_.clear();
  }
  // The corners to go back to from `now`, or nothing.
  std::optional<Quad> Undo(const Quad& now) { return Step(undo_, redo_, now); }
  std::optional<Quad> Redo(const Quad& now) { return Step(redo_, undo_, now); }
  bool can_undo() const { return !undo_.empty(); }
  bool can_redo() const { return !redo_.empty(); }

 private:
  static std::optional<Quad> Step(std::vector<Quad>& from, std::vector<Quad>& to, const Quad& now) {
    if (from.empty()) return std::nullopt;
    const Quad back = from.back();
    from.pop_back();
    to.push_back(now);
    return back;
  }

  std::vector<Quad> undo_, redo_;
};

}  // namespace texcut
