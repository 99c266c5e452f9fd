#pragma once

#include <gtk/gtk.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/precise/editor_picture.h"
#include "app/precise/finished_preview.h"
#include "app/precise/precise_editor.h"
#include "app/precise/preview_worker.h"
#include "app/precise/save_worker.h"
#include "app/precise/scene.h"

namespace texcut {

// Timings the speed benchmark reads; the window only records them.
struct PreciseWindowProbe {
  // After each paint of the picture, with its frame's time on the frame clock.
  std::function<void(gint64 frame_time_us)> frame_drawn;
  std::function<void(bool exact)> preview_shown;         // when a preview reaches the screen
};

// The precise editor's GTK 3 window: a header bar with the actions and the
// output settings, the picture with the corners, the live preview beside it
// and the status line under them. Resizable, about 80 % of the monitor, and
// drawn at the monitor's scale factor. The editor's logic is PreciseEditor;
// this class only turns toolkit events into its input and draws its scene.
// Its header bar (with its maps), its input and its drawing are defined in
// precise_header_bar.cpp (precise_maps.cpp), precise_input.cpp and
// precise_drawing.cpp.
class PreciseWindow final : public EditorHost {
 public:
  // The picture must outlive the window. Shown when this returns.
  PreciseWindow(const EditorPicture& picture, std::optional<Quad> corners = std::nullopt,
                PreciseWindowProbe probe = {});
  ~PreciseWindow() override;
  PreciseWindow(const PreciseWindow&) = delete;
  PreciseWindow& operator=(const PreciseWindow&) = delete;

  // Runs the GTK main loop until the editor closes the window.
  void Run();

  GtkWindow* gtk_window() const { return GTK_WINDOW(window_); }
  GtkWidget* picture_area() const { return area_; }
  PreciseEditor& editor() { return editor_; }
  // The lens field (a combo box with an entry), and the message shown above
  // the picture ("" when none is): for tests driving the window.
  GtkWidget* lens_field() const { return lens_; }
  std::string message() const;

  // Shows these settings in the header bar and hands them to the editor.
  void ApplySettings(const OutputSettings& settings);
  // Whether saves write the corner file beside the texture (the menu's
  // check item follows).
  void SetWriteCornerFile(bool on);
  // A warning shown above the picture until closed (e.g. a changed picture).
  void ShowWarning(const std::string& text);

  // EditorHost.
  void Redraw() override;
  void PreviewDue(bool exact) override;
  void OptionsChanged() override;
  std::string AskSavePath(const std::string& folder, const std::string& name) override;
  bool AskLeaveUnsaved() override;
  void ShowError(const std::string& text) override;
  void Saved(const std::string& path, const Quad& corners) override;
  void StartSave(SaveTask task, std::function<void(SaveOutcome)> done) override;
  void Close() override;

 private:
  struct SurfaceDestroyer {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
  };
  using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDestroyer>;

  // The preview column's width in logical pixels.
  static constexpr int kPreviewSide = 320;

  void BuildHeaderBar();
  GtkWidget* ActionButton(const char* icon, const char* tooltip, GCallback clicked);
  void SettingsChanged();
  // The lens field was edited: the editor takes the lens it names, or keeps
  // its own and `lens_refusal_` says why.
  void LensChanged();
  // Escape in the lens field: a text not understood gives way to the lens
  // the cut goes through.
  void RevertLensField();
  void ShowPreview(std::optional<RectifiedImage> image, bool exact);
  // The preview's texture as the tiled preview and seams toggles show it.
  void ShowPreviewTexture();
  // The maps' items appended to `menu`, and the popover one of them opens.
  void BuildMaps(GtkWidget* menu);
  // The maps' controls set to the editor's settings.
  void SyncMaps();
  // A check menu item of the finishing or preview options, its key shown.
  GtkWidget* OptionItem(GtkWidget* menu, const char* label, guint key, GdkModifierType mods,
                        void (*toggled)(GtkCheckMenuItem*, PreciseWindow*));
  void TakeWorkerResult();

  // Drawing.
  static GdkRectangle OverlayBounds(const Scene& scene);
  void QueuePictureDraw();
  void DrawPicture(cairo_t* cr);
  void DrawOverlay(cairo_t* cr, const Scene& scene);
  void DrawLoupe(cairo_t* cr, const LoupeView& loupe);
  // The picture as the view shows it, made again only when the view moved.
  cairo_surface_t* ViewImage();
  // Where a frame is put together before it goes to the display server: the
  // picture area's size, made again when that changes.
  cairo_surface_t* FrameImage();
  std::int32_t PreviewSide() const;

  static gboolean OnDraw(GtkWidget*, cairo_t*, gpointer);
  static gboolean OnPreviewDraw(GtkWidget*, cairo_t*, gpointer);
  static gboolean OnStatusDraw(GtkWidget*, cairo_t*, gpointer);
  static gboolean OnButton(GtkWidget*, GdkEventButton*, gpointer);
  static gboolean OnMotion(GtkWidget*, GdkEventMotion*, gpointer);
  static gboolean OnScroll(GtkWidget*, GdkEventScroll*, gpointer);
  static gboolean OnLeave(GtkWidget*, GdkEventCrossing*, gpointer);
  static gboolean OnKey(GtkWidget*, GdkEventKey*, gpointer);
  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer);
  static void OnSizeAllocate(GtkWidget*, GdkRectangle*, gpointer);
  static void OnScaleChanged(GObject*, GParamSpec*, gpointer);
  static gboolean OnWorkerReady(gpointer);
  static gboolean OnSaveDone(gpointer);
  void ShowMessage(const std::string& text, GtkMessageType type);

  const EditorPicture& picture_;
  PreciseWindowProbe probe_;
  PreciseEditor editor_;
  GtkWidget* window_ = nullptr;
  GtkWidget* area_ = nullptr;
  GtkWidget* preview_area_ = nullptr;
  GtkWidget* status_ = nullptr;   // drawn from status_text_
  std::string status_text_;
  GtkWidget* error_bar_ = nullptr;
  GtkWidget* error_label_ = nullptr;
  GtkWidget* undo_ = nullptr;
  GtkWidget* redo_ = nullptr;
  GtkWidget* size_ = nullptr;     // combo with entry
  GtkWidget* aspect_ = nullptr;   // combo with entry
  GtkWidget* lens_ = nullptr;     // combo with entry: none, camera, fit or a model
  GtkWidget* mapping_ = nullptr;  // combo
  GtkWidget* save_ = nullptr;
  GtkWidget* saving_spinner_ = nullptr;
  GtkWidget* corner_file_item_ = nullptr;  // check menu item
  GtkWidget* even_light_ = nullptr;       // check buttons of the output settings
  GtkWidget* tileable_ = nullptr;
  GtkWidget* even_light_item_ = nullptr;  // and the menu's check items
  GtkWidget* tileable_item_ = nullptr;
  GtkWidget* tiled_item_ = nullptr;
  GtkWidget* seams_item_ = nullptr;
  GtkWidget* maps_ = nullptr;         // the maps' popover
  GtkWidget* map_checks_[3] = {};     // in it, by MaterialMap
  GtkWidget* map_strengths_[3] = {};  // spin buttons
  GtkWidget* normal_y_ = nullptr;     // combo: up, down
  GtkWidget* map_depth_ = nullptr;    // combo: each file's own, 8, 16
  GtkWidget* map_items_[3] = {};      // the menu's check items
  std::string lens_refusal_;  // why the lens field's text is not taken; "" when it is
  bool syncing_ = false;  // the toggles are being set to the editor's state
  bool running_ = false;
  bool closed_ = false;

  // The view's image, and the frame drawn from it, both in this process.
  SurfacePtr view_image_;
  SurfacePtr frame_image_;
  double view_key_[5] = {};
  GdkRectangle overlay_bounds_{0, 0, 0, 0};  // as last queued
  bool overlay_drawn_ = false;

  // Saves run here; `save_done_` takes the outcome back to the editor.
  std::unique_ptr<SaveWorker> save_worker_;
  std::function<void(SaveOutcome)> save_done_;

  std::unique_ptr<PreviewWorker> worker_;
  std::atomic<bool> worker_signalled_{false};
  guint worker_idle_ = 0;
  unsigned exact_wanted_ = 0;  // the request whose result may be shown
  SurfacePtr preview_;
  std::optional<RectifiedImage> preview_texture_;  // as rendered
  std::optional<RectifiedImage> preview_pixels_;   // as shown: it, or copies of it
  std::vector<SeamLine> preview_seams_;
  bool preview_exact_ = false;
  double preview_density_ = 1;  // device pixels per preview pixel
};

}  // namespace texcut
