/*
 * Sets up the precise editor's window and does for editor_ what needs GTK or a worker: redrawing,
 * dialogs, messages, previews and saves. A rough preview is cut at once on the GTK thread, an
 * exact one by worker_, and saves go to save_worker_. Both workers report through idle callbacks,
 * so their results reach the widgets from the main loop. exact_wanted_ tells which worker result
 * is still current, and syncing_ marks widget changes that come from the code and not the user. On
 * destruction the workers have to stop before those callbacks are cleared and the widgets
 * destroyed.
 */
#include "gui/precise_window.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "app/precise/status_line.h"
#include "gui/gtk_window_system.h"

namespace texcut {

// The editor gets this window as its host before a single widget exists, which is why Redraw,
// PreviewDue and OptionsChanged test for null pointers. The workers are made after the widgets
// that their results are shown in.
PreciseWindow::PreciseWindow(const EditorPicture& picture, std::optional<Quad> corners,
                             PreciseWindowProbe probe)
    : picture_(picture),
      probe_(std::move(probe)),
      editor_(*this, picture.path(), picture.image().width(), picture.image().height(), corners,
              picture.turned()) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // Some display servers name no primary monitor; then the first one serves, and with none at all
  // the 1280 by 800 above gives a window of 1024 by 640.
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  GdkRectangle area{0, 0, 1280, 800};
  if (monitor != nullptr) gdk_monitor_get_workarea(monitor, &area);
  gtk_window_set_default_size(gtk_window(), area.width * 4 / 5, area.height * 4 / 5);
  gtk_window_set_position(gtk_window(), GTK_WIN_POS_CENTER);
  BuildHeaderBar();

  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window_), column);
  error_bar_ = gtk_info_bar_new();
  gtk_info_bar_set_message_type(GTK_INFO_BAR(error_bar_), GTK_MESSAGE_ERROR);
  gtk_info_bar_set_show_close_button(GTK_INFO_BAR(error_bar_), TRUE);
  g_signal_connect(error_bar_, "response", G_CALLBACK(gtk_widget_hide), nullptr);
  error_label_ = gtk_label_new("");
  gtk_label_set_line_wrap(GTK_LABEL(error_label_), TRUE);
  gtk_container_add(GTK_CONTAINER(gtk_info_bar_get_content_area(GTK_INFO_BAR(error_bar_))),
                    error_label_);
  gtk_box_pack_start(GTK_BOX(column), error_bar_, FALSE, FALSE, 0);

  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_box_pack_start(GTK_BOX(column), row, TRUE, TRUE, 0);
  area_ = gtk_drawing_area_new();
  // A drawing area takes no focus and reports no pointer events unless asked to. Without the
  // focus, OnKey could not take the keys back from the text fields.
  gtk_widget_set_can_focus(area_, TRUE);
  gtk_widget_add_events(area_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                   GDK_POINTER_MOTION_MASK | GDK_SCROLL_MASK |
                                   GDK_LEAVE_NOTIFY_MASK | GDK_KEY_PRESS_MASK |
                                   GDK_KEY_RELEASE_MASK);
  g_signal_connect(area_, "draw", G_CALLBACK(OnDraw), this);
  g_signal_connect(area_, "button-press-event", G_CALLBACK(OnButton), this);
  g_signal_connect(area_, "button-release-event", G_CALLBACK(OnButton), this);
  g_signal_connect(area_, "motion-notify-event", G_CALLBACK(OnMotion), this);
  g_signal_connect(area_, "scroll-event", G_CALLBACK(OnScroll), this);
  g_signal_connect(area_, "leave-notify-event", G_CALLBACK(OnLeave), this);
  g_signal_connect(area_, "size-allocate", G_CALLBACK(OnSizeAllocate), this);
  g_signal_connect(area_, "notify::scale-factor", G_CALLBACK(OnScaleChanged), this);
  gtk_box_pack_start(GTK_BOX(row), area_, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(row), gtk_separator_new(GTK_ORIENTATION_VERTICAL), FALSE, FALSE, 0);

  GtkWidget* side = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  gtk_container_set_border_width(GTK_CONTAINER(side), 8);
  GtkWidget* heading = gtk_label_new(nullptr);
  gtk_label_set_markup(GTK_LABEL(heading), "<b>Preview</b>");
  gtk_box_pack_start(GTK_BOX(side), heading, FALSE, FALSE, 0);
  preview_area_ = gtk_drawing_area_new();
  gtk_widget_set_size_request(preview_area_, kPreviewSide, kPreviewSide + 24);
  g_signal_connect(preview_area_, "draw", G_CALLBACK(OnPreviewDraw), this);
  gtk_box_pack_start(GTK_BOX(side), preview_area_, FALSE, FALSE, 0);
  GtkWidget* legend = gtk_label_new(
      "P1 top left, P2 top right, P3 bottom right, P4 bottom left: each corner of the "
      "texture is labelled as its handle in the picture.");
  gtk_label_set_line_wrap(GTK_LABEL(legend), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(legend), 36);
  gtk_box_pack_start(GTK_BOX(side), legend, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), side, FALSE, FALSE, 0);

  // Drawn, not a label: new text in a label lays the whole window out again,
  // on every pointer move of a drag.
  status_ = gtk_drawing_area_new();
  gtk_widget_set_size_request(status_, -1, 24);
  g_signal_connect(status_, "draw", G_CALLBACK(OnStatusDraw), this);
  gtk_box_pack_start(GTK_BOX(column), status_, FALSE, FALSE, 0);

  g_signal_connect(window_, "key-press-event", G_CALLBACK(OnKey), this);
  g_signal_connect(window_, "key-release-event", G_CALLBACK(OnKey), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(OnDelete), this);

  save_worker_ = std::make_unique<SaveWorker>([this] { g_idle_add(OnSaveDone, this); });
  worker_ = std::make_unique<PreviewWorker>(picture_.pyramid(), [this] {
    // Several results before the main loop gets round to them need one callback: the first
    // exchange finds false and adds it, later ones find true and add none.
    if (!worker_signalled_.exchange(true)) g_idle_add(OnWorkerReady, this);
  });

  gtk_widget_show_all(window_);
  gtk_widget_hide(error_bar_);
  gtk_widget_hide(saving_spinner_);
  gtk_widget_grab_focus(area_);
  Redraw();
  // The first preview once the picture is on screen: opening waits for
  // nothing but the picture.
  g_idle_add_full(G_PRIORITY_LOW,
                  +[](gpointer self) -> gboolean {
                    static_cast<PreciseWindow*>(self)->PreviewDue(true);
                    return G_SOURCE_REMOVE;
                  },
                  this, nullptr);
}

PreciseWindow::~PreciseWindow() {
  worker_.reset();  // joined: no more idle callbacks are added
  save_worker_.reset();  // waits for a save under way: no texture half written
  // Each call removes one source, until none with this pointer is left. The callbacks for a
  // preview, a finished save or the first preview may still be queued and would run on a destroyed
  // window. A save whose callback is removed here does not get its done called.
  while (g_source_remove_by_user_data(this)) {
  }
  gtk_widget_destroy(window_);
}

// Blocks until Close. Had Close come first, nothing would be left to quit the loop, so it returns
// at once.
void PreciseWindow::Run() {
  if (closed_) return;
  running_ = true;
  gtk_main();
  running_ = false;
}

// ---- EditorHost --------------------------------------------------------------

void PreciseWindow::Redraw() {
  if (area_ == nullptr) return;  // still being built
  QueuePictureDraw();
  status_text_ = FormatStatus(editor_);
  gtk_widget_queue_draw(status_);
  gtk_widget_set_sensitive(undo_, editor_.can_undo());
  gtk_widget_set_sensitive(redo_, editor_.can_redo());
}

std::int32_t PreciseWindow::PreviewSide() const {
  return kPreviewSide * gtk_widget_get_scale_factor(preview_area_);
}

// Exact requests go to the worker and appear later through OnWorkerReady; the others are rendered
// before this returns. With no output size the preview is emptied.
void PreciseWindow::PreviewDue(bool exact) {
  if (worker_ == nullptr) return;
  const OutputPlan& plan = editor_.plan();
  if (!plan.size) {
    // 0 stands for no result wanted, so an exact preview still being made is dropped in
    // TakeWorkerResult.
    exact_wanted_ = 0;
    ShowPreview(std::nullopt, true);
    return;
  }
  // While dragging, half the preview's pixels each way, shown enlarged: a
  // quarter of the samples on every pointer move.
  const FinishOptions& finish = editor_.settings().finish;
  const std::int32_t exact_side =
      finish.any() ? std::min(PreviewSide(), kFinishedPreviewSide) : PreviewSide();
  PreviewRequest request{editor_.corners(), editor_.settings().mapping, *plan.size,
                         exact ? exact_side : PreviewSide() / 2, exact};
  if (editor_.settings().mapping == Mapping::kProjective && editor_.distortion() != nullptr) {
    request.lens = *editor_.distortion();
  }
  request.filter = editor_.settings().filter;
  // The number Post gives back replaces the older one, so when requests overlap, a result of an
  // earlier one no longer matches and is not shown.
  if (exact) {
    // Finished on the worker: while dragging, the plain cut is the guide.
    exact_wanted_ = worker_->Post(request, finish);
    return;
  }
  // A fast one now, on this thread; an exact one still coming is stale.
  exact_wanted_ = 0;
  ShowPreview(RenderPreview(picture_.pyramid(), request), false);
}

void PreciseWindow::TakeWorkerResult() {
  auto result = worker_->Take();
  if (result && result->first == exact_wanted_) ShowPreview(std::move(result->second), true);
}

gboolean PreciseWindow::OnWorkerReady(gpointer self) {
  auto* w = static_cast<PreciseWindow*>(self);
  // Cleared before the result is taken, so that one arriving later adds a callback of its own.
  // Cleared afterwards, a result landing between the two steps would find the flag set, add
  // nothing and wait unseen. A callback too many finds nothing to take and changes nothing.
  w->worker_signalled_ = false;
  w->TakeWorkerResult();
  return G_SOURCE_REMOVE;
}

// Keeps the texture itself in preview_texture_, so that OptionsChanged can redo the tiling or the
// seams without cutting again. nullopt empties the preview.
void PreciseWindow::ShowPreview(std::optional<RectifiedImage> image, bool exact) {
  preview_texture_ = std::move(image);
  preview_exact_ = exact;
  ShowPreviewTexture();
  if (probe_.preview_shown) probe_.preview_shown(exact);
}

void PreciseWindow::ShowPreviewTexture() {
  // The surface goes first: cairo_image_surface_create_for_data copies nothing, so preview_ draws
  // straight from preview_pixels_ and must not outlive them.
  preview_.reset();
  preview_pixels_.reset();
  preview_seams_.clear();
  if (preview_texture_) {
    if (auto shown = ShowPreviewAs(*preview_texture_, editor_.tiled_preview(), editor_.show_seams())) {
      preview_pixels_ = std::move(shown->image);
      preview_seams_ = std::move(shown->seams);
    }
  }
  if (preview_pixels_) {
    const int scale = gtk_widget_get_scale_factor(preview_area_);
    preview_.reset(cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(preview_pixels_->row(0)), CAIRO_FORMAT_RGB24,
        preview_pixels_->width(), preview_pixels_->height(), preview_pixels_->width() * 4));
    // Preview pixels per logical pixel: what is shown fills the place of the
    // texture at the preview's size, whether it is a fast one smaller than
    // that, an exact one cut larger for its finishing, or copies of either.
    const OutputSize shown = PreviewSize(editor_.plan().size.value_or(OutputSize{1, 1}), PreviewSide());
    // With a scale of 2 and a place 600 device pixels wide, a fast cut of 300 gives 2 * 300 / 600
    // = 1 and an exact one of 600 gives 2; either way it covers 300 logical pixels.
    preview_density_ =
        static_cast<double>(scale) * preview_pixels_->width() / std::max(shown.width, 1);
    cairo_surface_set_device_scale(preview_.get(), preview_density_, preview_density_);
  }
  gtk_widget_queue_draw(preview_area_);
}

// Setting a button or menu item emits the same signals as a click, so syncing_ stays up for the
// whole block. The preview is then rebuilt from the texture already held.
void PreciseWindow::OptionsChanged() {
  if (even_light_ != nullptr) {
    syncing_ = true;
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(even_light_), editor_.even_light());
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(tileable_), editor_.tileable());
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(even_light_item_), editor_.even_light());
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(tileable_item_), editor_.tileable());
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(tiled_item_), editor_.tiled_preview());
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(seams_item_), editor_.show_seams());
    SyncMaps();
    syncing_ = false;
  }
  if (preview_area_ != nullptr) ShowPreviewTexture();
}

// Gives an empty string when the dialog is cancelled or the choice has no local path.
// gtk_dialog_run turns the main loop itself, so idle callbacks, and with them worker results,
// still come in while it waits.
std::string PreciseWindow::AskSavePath(const std::string& folder, const std::string& name) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      "Save texture", gtk_window(), GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel", GTK_RESPONSE_CANCEL,
      "_Save", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_add_filter(chooser,
                              MakeFileFilter({"Textures (PNG, BMP, TGA)", {"*.png", "*.bmp", "*.tga"}}));
  gtk_file_chooser_add_filter(chooser, MakeFileFilter({"All files", {"*"}}));
  if (!folder.empty()) gtk_file_chooser_set_current_folder(chooser, folder.c_str());
  gtk_file_chooser_set_current_name(chooser, name.c_str());
  std::string result;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    if (gchar* path = gtk_file_chooser_get_filename(chooser)) {
      result = path;
      g_free(path);
    }
  }
  gtk_widget_destroy(dialog);
  return result;
}

bool PreciseWindow::AskLeaveUnsaved() {
  GtkWidget* dialog = gtk_message_dialog_new(gtk_window(), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION,
                                             GTK_BUTTONS_NONE, "Leave without saving?");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog),
                                           "The corners or the points along the edges were moved since they were\nlast saved.");
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "_Stay", GTK_RESPONSE_CANCEL, "_Leave",
                         GTK_RESPONSE_ACCEPT, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  // Only the Leave button answers ACCEPT; Escape or closing the dialog gives another response and
  // counts as staying.
  const bool leave = gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT;
  gtk_widget_destroy(dialog);
  return leave;
}

void PreciseWindow::ShowError(const std::string& text) {
  std::fprintf(stderr, "texcut: %s\n", text.c_str());
  ShowMessage(text, GTK_MESSAGE_ERROR);
}

void PreciseWindow::ShowWarning(const std::string& text) {
  std::fprintf(stderr, "texcut: %s\n", text.c_str());
  ShowMessage(text, GTK_MESSAGE_WARNING);
}

// The label keeps its old text when the bar is hidden, so the bar's visibility decides.
std::string PreciseWindow::message() const {
  return gtk_widget_get_visible(error_bar_) ? gtk_label_get_text(GTK_LABEL(error_label_)) : "";
}

void PreciseWindow::ShowMessage(const std::string& text, GtkMessageType type) {
  gtk_info_bar_set_message_type(GTK_INFO_BAR(error_bar_), type);
  gtk_label_set_text(GTK_LABEL(error_label_), text.c_str());
  gtk_widget_show(error_bar_);
}

// When the worker refuses the task, done runs at once, before this returns; otherwise OnSaveDone
// calls it later.
void PreciseWindow::StartSave(SaveTask task, std::function<void(SaveOutcome)> done) {
  if (!save_worker_->Start(std::move(task))) {
    // The editor starts one save at a time; should it not, nothing is lost.
    SaveOutcome refused;
    refused.error = "Still saving: wait for it to finish";
    done(std::move(refused));
    return;
  }
  // Storing this after Start is early enough, however short the save: OnSaveDone runs from the
  // main loop, which cannot come round before this returns.
  save_done_ = std::move(done);
  gtk_widget_set_sensitive(save_, FALSE);
  gtk_widget_show(saving_spinner_);
  gtk_spinner_start(GTK_SPINNER(saving_spinner_));
}

gboolean PreciseWindow::OnSaveDone(gpointer self) {
  auto* w = static_cast<PreciseWindow*>(self);
  if (auto outcome = w->save_worker_->Take()) {
    gtk_spinner_stop(GTK_SPINNER(w->saving_spinner_));
    gtk_widget_hide(w->saving_spinner_);
    gtk_widget_set_sensitive(w->save_, TRUE);
    // The member is emptied before the call, so done may start another save and the callback
    // stored for that one is not wiped.
    std::exchange(w->save_done_, nullptr)(std::move(*outcome));
  }
  return G_SOURCE_REMOVE;
}

void PreciseWindow::Saved(const std::string& path, const Quad& q) {
  gtk_widget_hide(error_bar_);
  // Full precision: what was cut can be cut again from this line.
  std::printf("texcut: saved %s corners %.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g,%.17g\n",
              path.c_str(), q.p[0].x, q.p[0].y, q.p[1].x, q.p[1].y, q.p[2].x, q.p[2].y, q.p[3].x,
              q.p[3].y);
  std::fflush(stdout);
}

// Hides the window and leaves destroying it to the destructor, as the editor may still be in the
// middle of a call. gtk_main_quit is meant for Run's loop; outside it, closed_ alone tells a later
// Run to return.
void PreciseWindow::Close() {
  closed_ = true;
  gtk_widget_hide(window_);
  if (running_) gtk_main_quit();
}

}  // namespace texcut
