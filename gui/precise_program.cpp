/*
 * Starts the precise editor from a named file or from one picked in an open dialog. A corner file
 * is read first and yields the picture to load, its photo options, the corners, the output
 * settings and the texture path; a plain picture goes straight to loading. The picture is loaded
 * before the window is made, so a failure up to there is shown in a message box and ends the run
 * with code 1. After that the window's own loop has control until the editor closes.
 */
#include "gui/precise_program.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <optional>

#include "app/precise/corner_file_start.h"
#include "app/precise/editor_picture.h"
#include "gui/gtk_window_system.h"
#include "gui/precise_window.h"

namespace texcut {

namespace {

// Returns an empty string when the dialog is cancelled or the choice has no local file name. The
// path is copied before the dialog and the string GTK allocated are released.
std::string AskPicture() {
  GtkWidget* dialog = gtk_file_chooser_dialog_new("Open picture", nullptr,
                                                  GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
                                                  GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT,
                                                  nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_add_filter(
      chooser, MakeFileFilter({"Pictures and corner files",
                               {"*.jpg", "*.jpeg", "*.png", "*.bmp", "*.tif", "*.tiff", "*.tga",
                                "*.ico", "*.cur", "*.heic", "*.heif", "*.avif", "*.webp", "*.jxl",
                                "*.texcut.json"}}));
  gtk_file_chooser_add_filter(chooser, MakeFileFilter({"Corner files", {"*.texcut.json"}}));
  gtk_file_chooser_add_filter(chooser, MakeFileFilter({"All files", {"*"}}));
  if (gchar* here = g_get_current_dir()) {
    gtk_file_chooser_set_current_folder(chooser, here);
    g_free(here);
  }
  std::string path;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    if (gchar* chosen = gtk_file_chooser_get_filename(chooser)) {
      path = chosen;
      g_free(chosen);
    }
  }
  gtk_widget_destroy(dialog);
  return path;
}

// No editor window exists yet, so the box has no parent. The texts pass through "%s" because these
// GTK calls take printf formats and a path may contain '%'.
void ShowStartError(const char* title, const std::string& detail) {
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                             GTK_BUTTONS_OK, "%s", title);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", detail.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "texcut");
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

}  // namespace

int RunPreciseProgram(const PreciseProgramOptions& options) {
  const std::string chosen = options.open.empty() ? AskPicture() : options.open;
  if (chosen.empty()) return 0;  // the open dialog was cancelled
  std::optional<EditorStart> start;
  if (IsCornerFileName(chosen)) {
    auto opened = StartFromCornerFile(chosen);
    if (auto* why = std::get_if<std::string>(&opened)) {
      std::fprintf(stderr, "texcut: %s\n", why->c_str());
      ShowStartError("Can't open the corner file.", *why);
      return 1;
    }
    start = std::get<EditorStart>(std::move(opened));
  }
  const std::string path = start ? start->picture : chosen;
  const std::unique_ptr<EditorPicture> picture =
      EditorPicture::Load(path, start ? start->photo : PhotoOptions{});
  if (!picture) {
    std::fprintf(stderr, "texcut: can't load image '%s'\n", path.c_str());
    ShowStartError("Can't load image.", path);
    return 1;
  }
  // A picture starts with the centred half; a corner file with its cut.
  PreciseWindow window(*picture, start ? std::optional<Quad>(start->corners) : std::nullopt);
  window.SetWriteCornerFile(options.corner_file);
  if (start) {
    window.editor().SetPhotoOptions(start->photo);
    window.editor().SetTexturePath(start->texture);
    window.ApplySettings(start->settings);
    if (!start->warning.empty()) window.ShowWarning(start->warning);
  }
  // Blocks until the editor closes. picture is declared before window, so the pixels that the
  // window's preview worker reads are freed after it.
  window.Run();
  return 0;
}

}  // namespace texcut
