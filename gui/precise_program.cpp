#include "gui/precise_program.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <optional>

#include "app/precise/editor_picture.h"
#include "gui/gtk_window_system.h"
#include "gui/precise_window.h"

namespace texcut {

namespace {

std::string AskPicture() {
  GtkWidget* dialog = gtk_file_chooser_dialog_new("Open picture", nullptr,
                                                  GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
                                                  GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT,
                                                  nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_add_filter(
      chooser, MakeFileFilter({"Pictures", {"*.jpg", "*.jpeg", "*.png", "*.bmp", "*.tif", "*.tiff",
                                            "*.tga", "*.ico", "*.cur"}}));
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

void ShowLoadError(const std::string& path) {
  std::fprintf(stderr, "texcut: can't load image '%s'\n", path.c_str());
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                             GTK_BUTTONS_OK, "Can't load image.");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", path.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "texcut");
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

}  // namespace

int RunPreciseProgram(const std::string& named) {
  const std::string path = named.empty() ? AskPicture() : named;
  if (path.empty()) return 0;  // the open dialog was cancelled
  const std::unique_ptr<EditorPicture> picture = EditorPicture::Load(path);
  if (!picture) {
    ShowLoadError(path);
    return 1;
  }
  // The corners start as the centred half of the picture; corners kept
  // beside the picture from an earlier session would be passed in here.
  const std::optional<Quad> corners;
  PreciseWindow window(*picture, corners);
  window.Run();
  return 0;
}

}  // namespace texcut
