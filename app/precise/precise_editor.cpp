/*
 * Turns pointer and key input into edits of four picture corners and keeps the view, plan, undo
 * history and unsaved state in step with them. One drag state decides what a pointer move does and
 * holds back undo and saving until a corner or bend drag ends. Corner edits settle in
 * CornersChanged and settings in SetSettings; both renew the plan and then ask the host for a
 * preview and a redraw. Saving snapshots the state, hands a task to the host and ends in
 * SaveFinished, so editing can go on meanwhile.
 */
#include "app/precise/precise_editor.h"

#include <cmath>
#include <filesystem>

#include "saving/image_file.h"

namespace texcut {

// Only the last extension is replaced: "a/wall.v2.jpg" with ".png" gives "wall.v2.png". A path
// without a file name, such as an empty one, falls back to "texture".
std::string SuggestedTextureName(const std::string& picture_path, const std::string& extension) {
  std::string stem = std::filesystem::path(picture_path).stem().string();
  if (stem.empty()) stem = "texture";
  return stem + extension;
}

// saved_ is initialised from corners_, which relies on corners_ being declared first in the class.
// Both start equal, so an untouched editor has no unsaved corners.
PreciseEditor::PreciseEditor(EditorHost& host, std::string picture_path,
                             std::int32_t picture_width, std::int32_t picture_height,
                             std::optional<Quad> corners, bool turned)
    : host_(host),
      picture_path_(std::move(picture_path)),
      picture_width_(picture_width),
      picture_height_(picture_height),
      turned_(turned),
      corners_(corners.value_or(CentredHalf(picture_width, picture_height))),
      saved_(corners_) {
  view_.SetPicture(picture_width_, picture_height_);
  plan_ = PlanOutput(settings_, corners_, picture_width_, picture_height_, turned_);
}

void PreciseEditor::Resize(double width, double height, int scale) {
  view_.SetViewport(width, height, scale);
  host_.Redraw();
}

// Distances are taken on the screen, after the view transform, so zooming does not change the
// reach. The radius shrinks to the best distance so far; a handle exactly 10 pixels away still
// counts, and of two equally near handles the later index wins.
int PreciseEditor::HitTest(ScreenPoint at) const {
  int best = -1;
  double best_distance = kGrabRadius;
  for (int i = 0; i < 4; ++i) {
    const ScreenPoint c = view_.ToScreen(corners_.p[i]);
    const double d = std::hypot(c.x - at.x, c.y - at.y);
    if (d <= best_distance) {
      best = i;
      best_distance = d;
    }
  }
  return best;
}

void PreciseEditor::PointerDown(ScreenPoint at, PointerButton button, Modifiers, bool double_click) {
  pointer_ = at;
  // A second button pressed during a drag is ignored, so the drag's start values are not
  // overwritten halfway.
  if (drag_ != Drag::kNone) return;
  if (button == PointerButton::kMiddle) {
    if (double_click) {
      Fit();
      return;
    }
    drag_ = Drag::kPan;
    pan_last_ = at;
    return;
  }
  if (button != PointerButton::kLeft) return;
  if (space_held_) {
    drag_ = Drag::kPan;
    pan_last_ = at;
    return;
  }
  const int hit = HitTest(at);
  // A press on no handle clears the selection. Corners are tried before bend marks, so where both
  // are in reach the corner is taken.
  selected_ = hit;
  if (hit < 0 && BendDown(at)) {
    host_.Redraw();
    return;
  }
  if (hit >= 0) {
    drag_ = Drag::kCorner;
    drag_corner_ = hit;
    drag_start_ = corners_;
    const PointF p = view_.ToPicture(at);
    // Keeps the corner from jumping to the pointer when it is grabbed off centre. With the corner
    // at x 100 and the press at 103 the offset is -3, so a move to 110 puts the corner at 107.
    grab_offset_ = {corners_.p[hit].x - p.x, corners_.p[hit].y - p.y};
  }
  host_.Redraw();
}

void PreciseEditor::PointerMove(ScreenPoint at) {
  pointer_ = at;
  switch (drag_) {
    case Drag::kCorner: {
      const PointF p = view_.ToPicture(at);
      corners_.p[drag_corner_] = {p.x + grab_offset_.x, p.y + grab_offset_.y};
      // Moves within a drag ask for an inexact preview and record no history; PointerUp does both
      // for the whole drag.
      CornersChanged(false);
      return;
    }
    case Drag::kBend:
      BendMove(at);
      return;
    case Drag::kPan:
      view_.PanBy(at.x - pan_last_.x, at.y - pan_last_.y);
      pan_last_ = at;
      host_.Redraw();
      return;
    case Drag::kNone:
      UpdateHover();
      // The loupe keeps out of the pointer's way.
      if (selected_ >= 0) host_.Redraw();
      return;
  }
}

void PreciseEditor::PointerUp(ScreenPoint at, PointerButton button) {
  pointer_ = at;
  if (drag_ == Drag::kCorner && button == PointerButton::kLeft) {
    drag_ = Drag::kNone;
    // The state from before the drag is recorded, making the drag one undo step. A click that
    // moves nothing leaves no step.
    if (!(corners_ == drag_start_)) history_.Record({drag_start_, bends_});
    CornersChanged(true);
  } else if (drag_ == Drag::kBend && button == PointerButton::kLeft) {
    EndBendDrag();
  } else if (drag_ == Drag::kPan &&
             (button == PointerButton::kMiddle || button == PointerButton::kLeft)) {
    drag_ = Drag::kNone;
  }
  UpdateHover();
  host_.Redraw();
}

void PreciseEditor::PointerLeave() {
  if (drag_ != Drag::kNone) return;  // a drag goes on outside (the window keeps the grab)
  pointer_.reset();
  hovered_ = -1;
  host_.Redraw();
}

void PreciseEditor::Scroll(ScreenPoint at, double notches) {
  pointer_ = at;
  // Notches multiply: two give 1.25 * 1.25 = 1.5625, and one backwards gives 0.8. Fractional
  // notches work as well.
  view_.ZoomAbout(at, std::pow(kZoomStep, notches));
  host_.Redraw();
}

bool PreciseEditor::KeyDown(EditorKey key, Modifiers mods) {
  switch (key) {
    case EditorKey::kTab:
      SelectNext(mods.shift ? -1 : 1);
      return true;
    case EditorKey::kLeft:
    case EditorKey::kRight:
    case EditorKey::kUp:
    case EditorKey::kDown: {
      if (mods.ctrl) return false;
      // Alt wins when Shift is held too, giving a step of 0.1.
      const double step = mods.alt ? kNudgeStepAlt : mods.shift ? kNudgeStepShift : kNudgeStep;
      const double dx = key == EditorKey::kLeft ? -step : key == EditorKey::kRight ? step : 0;
      const double dy = key == EditorKey::kUp ? -step : key == EditorKey::kDown ? step : 0;
      Nudge(dx, dy);
      return true;
    }
    case EditorKey::kEnter:
      Save();
      return true;
    case EditorKey::kEscape:
      if (drag_ == Drag::kCorner) {
        // Escape during a drag puts the corner back.
        drag_ = Drag::kNone;
        // Nothing was recorded when the drag began, so the corners are restored directly and the
        // history stays as it was.
        corners_ = drag_start_;
        CornersChanged(true);
        return true;
      }
      if (drag_ == Drag::kBend) {
        // Ends a bend point's drag where it is, rather than leaving mid-drag.
        EndBendDrag();
        host_.Redraw();
        return true;
      }
      Leave();
      return true;
    case EditorKey::kSpace:
      space_held_ = true;
      return true;
    case EditorKey::kZero:
      Fit();
      return true;
    case EditorKey::kPlus:
      ZoomIn();
      return true;
    case EditorKey::kMinus:
      ZoomOut();
      return true;
    case EditorKey::kZ:
      if (!mods.ctrl) return false;
      if (mods.shift) {
        Redo();
      } else {
        Undo();
      }
      return true;
    case EditorKey::kS:
      if (mods.ctrl) {
        Save();
      } else {
        SetShowSeams(!show_seams_);
      }
      return true;
    case EditorKey::kL:
      if (!mods.ctrl) return false;
      SetEvenLight(!even_light());
      return true;
    case EditorKey::kB:
      if (mods.ctrl || !bends_shown()) return false;
      ToggleBendPoint();
      return true;
    case EditorKey::kT:
      if (mods.ctrl) {
        SetTileable(!tileable());
      } else {
        SetTiledPreview(!tiled_preview_);
      }
      return true;
    case EditorKey::kH:
    case EditorKey::kN:
    case EditorKey::kO: {
      if (!mods.ctrl) return false;
      const MaterialMap map = key == EditorKey::kH   ? MaterialMap::kHeight
                              : key == EditorKey::kN ? MaterialMap::kNormal
                                                     : MaterialMap::kOcclusion;
      SetMap(map, !map_on(map));
      return true;
    }
  }
  return false;
}

void PreciseEditor::KeyUp(EditorKey key) {
  if (key == EditorKey::kSpace) {
    space_held_ = false;
    // The pan ends with the key, without waiting for the button; the later button release then
    // finds no drag to end.
    if (drag_ == Drag::kPan) drag_ = Drag::kNone;
  }
}

void PreciseEditor::SelectNext(int direction) {
  if (selected_ < 0) {
    selected_ = direction > 0 ? 0 : 3;
  } else {
    // Adding 3 modulo 4 steps back by one without going negative: 0 becomes 3, and going forward 3
    // becomes 0.
    selected_ = (selected_ + (direction > 0 ? 1 : 3)) % 4;
  }
  host_.Redraw();
}

void PreciseEditor::Nudge(double dx, double dy) {
  // A nudge during a corner drag would be overwritten by the next pointer move, which sets the
  // corner from the pointer.
  if (selected_ < 0 || drag_ == Drag::kCorner) return;
  Quad moved = corners_;
  moved.p[selected_].x += dx;
  moved.p[selected_].y += dy;
  MoveTo(moved);
}

void PreciseEditor::MoveTo(const Quad& corners) {
  // Must come before the assignment, since the history needs the state being left.
  history_.Record(state());
  corners_ = corners;
  CornersChanged(true);
}

void PreciseEditor::Undo() {
  // Going back in mid-drag would clash with the drag's own start state, which is recorded on
  // release. The current state is passed along with the request, and an empty result changes
  // nothing.
  if (drag_ == Drag::kCorner || drag_ == Drag::kBend) return;
  if (auto back = history_.Undo(state())) Restore(*back);
}

void PreciseEditor::Redo() {
  if (drag_ == Drag::kCorner || drag_ == Drag::kBend) return;
  if (auto forward = history_.Redo(state())) Restore(*forward);
}

void PreciseEditor::Restore(const EditState& state) {
  corners_ = state.corners;
  bends_ = state.bends;
  // The fit is made again from the points put back.
  CornersChanged(true);
}

// Keyboard zoom holds the picture point under the pointer, or the centre.
void PreciseEditor::ZoomIn() {
  view_.ZoomAbout(pointer_.value_or(ScreenPoint{view_.width() / 2, view_.height() / 2}),
                  kZoomStep);
  host_.Redraw();
}

void PreciseEditor::ZoomOut() {
  // The exact inverse of ZoomIn's factor, 1 / 1.25 = 0.8, so one step out cancels one step in.
  view_.ZoomAbout(pointer_.value_or(ScreenPoint{view_.width() / 2, view_.height() / 2}),
                  1 / kZoomStep);
  host_.Redraw();
}

void PreciseEditor::Fit() {
  view_.Fit();
  host_.Redraw();
}

void PreciseEditor::SetSettings(const OutputSettings& settings) {
  // This and the other comparisons need the old settings, so they come before settings_ is
  // overwritten.
  const bool options_changed =
      !(settings.finish == settings_.finish) || !(settings.maps == settings_.maps);
  // Making the texture tileable is best judged by seeing it repeat.
  if (settings.finish.tile != settings_.finish.tile) tiled_preview_ = settings.finish.tile;
  const bool lens_changed = !(settings.lens == settings_.lens);
  settings_ = settings;
  if (lens_changed) {
    // A lens from a corner file: a fit's lines along the edges come back as
    // the bend points they were.
    lens_wanted_ = settings.lens;
    bends_ = settings.lens.source == LensSource::kFit ? BendsFromLines(corners_, settings.lens.lines)
                                                      : BendPoints{};
    // Bend points that arrive with a lens are the new baseline and do not count as unsaved work.
    saved_bends_ = bends_;
    ResolveLens();
  }
  plan_ = PlanOutput(settings_, corners_, picture_width_, picture_height_, turned_);
  if (options_changed) host_.OptionsChanged();
  host_.PreviewDue(true);
  host_.Redraw();
}

// The helper changes a copy, so SetSettings can still compare it with the current settings_.
void PreciseEditor::SetEvenLight(bool on) { SetSettings(WithEvenLight(settings_, on)); }

void PreciseEditor::SetTileable(bool on) { SetSettings(WithTileable(settings_, on)); }

void PreciseEditor::SetMap(MaterialMap map, bool on) { SetSettings(WithMap(settings_, map, on)); }

void PreciseEditor::SetTiledPreview(bool on) {
  if (on == tiled_preview_) return;
  tiled_preview_ = on;
  host_.OptionsChanged();
}

void PreciseEditor::SetShowSeams(bool on) {
  if (on == show_seams_) return;
  show_seams_ = on;
  host_.OptionsChanged();
}

void PreciseEditor::SetCorners(const Quad& corners) {
  // Setting the same corners again would otherwise add an undo step that changes nothing.
  if (corners == corners_) return;
  MoveTo(corners);
}

void PreciseEditor::CornersChanged(bool exact_preview) {
  // The corners end the fitted lines.
  if (lens_wanted_.source == LensSource::kFit) ResolveLens();
  plan_ = PlanOutput(settings_, corners_, picture_width_, picture_height_, turned_);
  UpdateHover();
  host_.PreviewDue(exact_preview);
  host_.Redraw();
}

void PreciseEditor::UpdateHover() {
  // While panning or dragging a bend point no corner is hovered. During a corner drag the dragged
  // one stays hovered, even if another handle is nearer to the pointer.
  hovered_ = pointer_ && drag_ == Drag::kNone ? HitTest(*pointer_) : -1;
  if (drag_ == Drag::kCorner) hovered_ = drag_corner_;
}

bool PreciseEditor::Save() {
  if (drag_ != Drag::kNone) return false;
  if (saving_) {
    notice_ = "Still saving: wait for it to finish";
    host_.Redraw();
    return false;
  }
  if (!plan_.size) {
    host_.ShowError("Cannot save: " + plan_.problem);
    return false;
  }
  const bool classic = settings_.mapping == Mapping::kClassic;
  const std::filesystem::path picture(picture_path_);
  const std::filesystem::path texture(texture_path_);
  // Without a texture path the dialog starts beside the picture: "/p/wall.jpg" offers "wall.png"
  // in "/p", or "wall.bmp" for the classic mapping.
  const std::string path =
      texture_path_.empty()
          ? host_.AskSavePath(picture.parent_path().string(),
                              SuggestedTextureName(picture_path_, classic ? ".bmp" : ".png"))
          : host_.AskSavePath(texture.parent_path().string(), texture.filename().string());
  if (path.empty()) return false;
  // Checked after the dialog, because the user may type another extension than the one offered.
  if (classic && FormatFromPath(path) != ImageFileFormat::kBmp) {
    host_.ShowError("The classic mapping writes BMP files only: name the file .bmp");
    return false;
  }
  SaveRequest request;
  request.settings = settings_;
  request.corners = corners_;
  request.picture_width = picture_width_;
  request.picture_height = picture_height_;
  request.picture = picture_path_;
  request.texture = path;
  request.corner_file = write_corner_file_;
  request.photo = photo_;
  // Set before StartSave, so that SaveFinished can clear it even if the host were to call back at
  // once.
  saving_ = true;
  notice_ = "Saving " + path + "...";
  host_.Redraw();
  // The corners may move on while the save runs; these are the ones saved.
  const EditState saved = state();
  // The callback keeps a copy of the saved state but only a pointer to the editor, so the editor
  // must live until the save is over. Leave refuses to close while saving_ is set.
  host_.StartSave(MakeSaveTask(request),
                  [this, saved](SaveOutcome outcome) { SaveFinished(outcome, saved); });
  return true;
}

void PreciseEditor::SaveFinished(const SaveOutcome& outcome, const EditState& saved) {
  saving_ = false;
  // On failure saved_ and saved_bends_ stay as they were, so the work still counts as unsaved.
  if (!outcome.error.empty()) {
    notice_.clear();
    host_.ShowError(outcome.error);
    host_.Redraw();
    return;
  }
  // The baseline is the snapshot, not the present corners: anything moved while the save ran is
  // still unsaved.
  saved_ = saved.corners;
  saved_bends_ = saved.bends;
  notice_ = "Saved " + outcome.texture;
  if (outcome.maps && !outcome.corner_file.empty()) {
    notice_ += ", its maps and its corners";
  } else if (outcome.maps) {
    notice_ += " and its maps";
  } else if (!outcome.corner_file.empty()) {
    notice_ += " and its corners";
  }
  if (!outcome.warning.empty()) notice_ += " (" + outcome.warning + ")";
  host_.Saved(outcome.texture, saved.corners);
  // A corner file error is shown separately, after the texture itself has been reported as saved.
  if (!outcome.corner_file_error.empty()) host_.ShowError(outcome.corner_file_error);
  host_.Redraw();
}

void PreciseEditor::Leave() {
  if (drag_ == Drag::kCorner) return;
  if (saving_) {
    // Leaving now would drop the save's outcome, and an error with it.
    notice_ = "Still saving: leave when it is done";
    host_.Redraw();
    return;
  }
  // The question is put only when there is unsaved work; declining it keeps the editor open.
  if (unsaved() && !host_.AskLeaveUnsaved()) return;
  host_.Close();
}

}  // namespace texcut
