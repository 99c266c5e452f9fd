#pragma once

#include <functional>
#include <string>

#include "app/precise/editor_save.h"
#include "rectify/quad.h"

namespace texcut {

// What the precise editor asks of the window around it. The GTK window
// implements it; tests use a scripted one. One thread calls everything.
class EditorHost {
 public:
  virtual ~EditorHost() = default;

  // Something on screen changed (view, corners, selection, loupe, status).
  virtual void Redraw() = 0;
  // The finishing toggles or the preview's own (tiled, seams) changed,
  // perhaps by a key: the controls showing them follow, and the preview is
  // shown as they say. A change of the finishing also makes a preview due.
  virtual void OptionsChanged() = 0;
  // The corners or output settings changed: the preview is due again, a
  // fast approximation while a corner is being dragged (`exact` false), the
  // exact result otherwise.
  virtual void PreviewDue(bool exact) = 0;
  // The save dialog: starts in `folder` with `name` filled in and asks before
  // replacing a file. The chosen path, "" when cancelled.
  virtual std::string AskSavePath(const std::string& folder, const std::string& name) = 0;
  // Corners were moved and not saved: leave anyway?
  virtual bool AskLeaveUnsaved() = 0;
  // Runs a save, on a thread of its own in the window, and calls `done` with
  // its outcome on the editor's thread once it is over. The editor starts
  // one at a time.
  virtual void StartSave(SaveTask task, std::function<void(SaveOutcome)> done) = 0;
  // An error the user must see; the editor stays as it was.
  virtual void ShowError(const std::string& text) = 0;
  // A texture was written to `path` from these corners. Where a record of
  // the corners beside the picture would be kept.
  virtual void Saved(const std::string& path, const Quad& corners) = 0;
  // The editor is done: the window goes.
  virtual void Close() = 0;
};

}  // namespace texcut
