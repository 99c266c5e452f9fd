#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/precise/edit_history.h"
#include "app/precise/editor_host.h"
#include "app/precise/editor_lens.h"
#include "app/precise/output_maps.h"
#include "app/precise/output_settings.h"
#include "app/precise/view_transform.h"
#include "rectify/quad.h"

namespace texcut {

// The grab radius around a corner handle, in logical screen pixels: the same
// reach at every zoom, picture size and output size.
inline constexpr double kGrabRadius = 10;
// Nudge steps in picture pixels: plain arrow, with Shift, with Alt.
inline constexpr double kNudgeStep = 1;
inline constexpr double kNudgeStepShift = 10;
inline constexpr double kNudgeStepAlt = 0.1;
// One wheel notch or Ctrl +/- zooms by this factor.
inline constexpr double kZoomStep = 1.25;

enum class PointerButton { kLeft, kMiddle, kRight };

struct Modifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
};

// The keys the editor knows; the window maps the toolkit's keys onto these.
enum class EditorKey {
  kTab, kLeft, kRight, kUp, kDown, kEnter, kEscape, kSpace,
  kZero, kPlus, kMinus, kZ, kS, kL, kT, kB, kH, kN, kO,
};

// The precise corner editor, free of any toolkit: the window feeds it input
// in logical pixels and draws what BuildScene (scene.h) makes of its state.
// Corners are picture coordinates as real numbers.
class PreciseEditor {
 public:
  // `picture_path` is what Save cuts from; `corners` where the corners start
  // (the centred half of the picture when not given); `turned` when the
  // picture is shown turned upright by its orientation tag.
  PreciseEditor(EditorHost& host, std::string picture_path, std::int32_t picture_width,
                std::int32_t picture_height, std::optional<Quad> corners = std::nullopt,
                bool turned = false);

  // ---- input, in logical pixels of the drawing area -----------------------
  void Resize(double width, double height, int scale);
  void PointerDown(ScreenPoint at, PointerButton button, Modifiers mods, bool double_click = false);
  void PointerMove(ScreenPoint at);
  void PointerUp(ScreenPoint at, PointerButton button);
  // The pointer left the drawing area.
  void PointerLeave();
  // Wheel notches, positive away from the user (zoom in).
  void Scroll(ScreenPoint at, double notches);
  // True when the key was used.
  bool KeyDown(EditorKey key, Modifiers mods);
  void KeyUp(EditorKey key);

  // ---- actions (buttons and menu entries call these too) ------------------
  void SelectNext(int direction);  // +1 Tab, -1 Shift+Tab
  void Nudge(double dx, double dy);  // the selected corner, picture pixels
  // Each corner move and each bend point's drag, addition or removal is one
  // step; the fit follows the points put back. Nothing while dragging.
  void Undo();
  void Redo();
  void ZoomIn();
  void ZoomOut();
  void Fit();
  // Asks for a file name and starts cutting the texture there, and writing
  // its corner file beside it unless that is turned off; false when
  // cancelled, refused (a save already under way) or impossible (the error
  // then shown). How the save went is shown when it is over.
  bool Save();
  // Whether a save writes the corner file (NAME.texcut.json) beside the
  // texture.
  void SetWriteCornerFile(bool on) { write_corner_file_ = on; }
  // How the picture was read (turned upright, converted to sRGB) for the
  // projective cut to read it the same way; both by default.
  void SetPhotoOptions(const PhotoOptions& photo) { photo_ = photo; }
  // The texture the save dialog offers, instead of one named after the
  // picture (a cut opened from its corner file is saved where it was).
  void SetTexturePath(std::string path) { texture_path_ = std::move(path); }
  // Escape or the window's close button: leaves, asking first when corners
  // moved since the start or the last save.
  void Leave();

  // A change of "Tileable" turns the tiled preview on or off with it.
  void SetSettings(const OutputSettings& settings);
  // "Even light" (Ctrl+L) and "Tileable" (Ctrl+T) of the output settings.
  void SetEvenLight(bool on);
  void SetTileable(bool on);
  // The maps beside the texture: "Height map" (Ctrl+H), "Normal map"
  // (Ctrl+N) and "Occlusion map" (Ctrl+O); output_maps.h has the rest.
  void SetMap(MaterialMap map, bool on);
  // The preview as 3 x 3 copies of the texture ("Tiled preview", T), and
  // the wraps between them marked ("Show seams", S).
  void SetTiledPreview(bool on);
  void SetShowSeams(bool on);
  // Moves the corners as one undoable step.
  void SetCorners(const Quad& corners);
  // The lens the cut goes through: none, by hand (its model), from the
  // camera or fitted to the bend points; the outline, grid and preview
  // follow it. A setting with a lens already found (from a corner file) is
  // taken as it is, and a fit's lines along the edges become bend points.
  void SetLens(const LensSetting& wanted);
  // B: a bend point on the edge under the pointer, where the pointer is; or,
  // over a bend point, that point taken away.
  void ToggleBendPoint();
  // The marks of one edge: the points placed on it, or (none placed) one
  // at its middle as the lens draws it, to drag onto the real edge.
  struct BendMark {
    PointF at;
    int edge = 0;
    int index = -1;  // into bends()[edge]; -1: the middle, not placed yet
  };
  std::vector<BendMark> BendMarks() const;
  // The bend mark within the grab radius of `at`, the nearest; -1 when none.
  int HitBend(ScreenPoint at) const;

  // ---- state ----------------------------------------------------------------
  const Quad& corners() const { return corners_; }
  int selected() const { return selected_; }  // 0..3, -1 when none
  int hovered() const { return hovered_; }    // the corner a press would take
  bool dragging_corner() const { return drag_ == Drag::kCorner; }
  bool dragging_bend() const { return drag_ == Drag::kBend; }
  // The lens as resolved now, with why it is not when it is not, and its
  // model when found (what the outline, grid and preview go through).
  const EditorLens& lens() const { return lens_; }
  const LensDistortion* distortion() const { return distortion_ ? &*distortion_ : nullptr; }
  const BendPoints& bends() const { return bends_; }
  // Bend marks are shown and taken while the lens is fitted.
  bool bends_shown() const { return lens_wanted_.source == LensSource::kFit; }
  bool panning() const { return drag_ == Drag::kPan; }
  bool space_held() const { return space_held_; }
  std::optional<ScreenPoint> pointer() const { return pointer_; }
  const ViewTransform& view() const { return view_; }
  const OutputSettings& settings() const { return settings_; }
  const OutputPlan& plan() const { return plan_; }
  const std::string& picture_path() const { return picture_path_; }
  std::int32_t picture_width() const { return picture_width_; }
  std::int32_t picture_height() const { return picture_height_; }
  bool can_undo() const { return history_.can_undo(); }
  bool can_redo() const { return history_.can_redo(); }
  bool unsaved() const { return !(corners_ == saved_) || !(bends_ == saved_bends_); }
  bool saving() const { return saving_; }
  bool write_corner_file() const { return write_corner_file_; }
  bool even_light() const { return settings_.finish.light != LightMode::kAsShot; }
  bool tileable() const { return settings_.finish.tile; }
  bool map_on(MaterialMap map) const { return MapOn(settings_.maps, map); }
  bool tiled_preview() const { return tiled_preview_; }
  bool show_seams() const { return show_seams_; }
  // The last thing worth telling in the status line ("saved ...").
  const std::string& notice() const { return notice_; }

  // The corner whose handle is within the grab radius of `at`, the nearest
  // one when several are; -1 when none.
  int HitTest(ScreenPoint at) const;

 private:
  enum class Drag { kNone, kCorner, kPan, kBend };

  // The corners changed: plan, preview and redraw follow.
  void CornersChanged(bool exact_preview);
  void MoveTo(const Quad& corners);
  EditState state() const { return {corners_, bends_}; }
  // Back or forward to a state of the history.
  void Restore(const EditState& state);
  void UpdateHover();
  void SaveFinished(const SaveOutcome& outcome, const EditState& saved);
  // The lens again from its setting, bend points and corners.
  void ResolveLens();
  bool BendDown(ScreenPoint at);
  void BendMove(ScreenPoint at);
  // The bend point's drag is over: one undo step when it moved.
  void EndBendDrag();
  // The bend points changed: the fit, plan, preview and redraw follow.
  void BendsChanged(bool exact_preview);
  // The edge whose drawn curve passes nearest `at` within reach; -1 when none.
  int EdgeNear(ScreenPoint at) const;

  EditorHost& host_;
  std::string picture_path_;
  std::int32_t picture_width_, picture_height_;
  bool turned_;
  Quad corners_;
  Quad saved_;  // as they started or were last saved
  EditHistory history_;
  OutputSettings settings_;
  OutputPlan plan_;
  ViewTransform view_;

  int selected_ = -1;
  int hovered_ = -1;
  Drag drag_ = Drag::kNone;
  int drag_corner_ = -1;
  PointF grab_offset_;   // corner minus pointer, picture pixels
  Quad drag_start_;
  ScreenPoint pan_last_;
  bool space_held_ = false;
  std::optional<ScreenPoint> pointer_;
  std::string notice_;
  bool saving_ = false;
  bool write_corner_file_ = true;
  bool tiled_preview_ = false;
  bool show_seams_ = false;
  PhotoOptions photo_;
  std::string texture_path_;
  LensSetting lens_wanted_;
  EditorLens lens_;
  std::optional<LensDistortion> distortion_;
  // The bend points as they came with the lens or were last saved: moved
  // since, they are unsaved work as moved corners are.
  BendPoints saved_bends_;
  BendPoints bends_;
  int drag_edge_ = -1, drag_bend_ = -1;
  BendPoints drag_bends_start_;
};

// The name a texture of `picture_path` is offered under: the picture's name
// with `extension` ("foo/wall.jpg" -> "wall.png").
std::string SuggestedTextureName(const std::string& picture_path, const std::string& extension);

}  // namespace texcut
