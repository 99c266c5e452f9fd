/* A GTK program for the leak checker's own test: it runs a file chooser the
   way texcut does and, with --leak, forgets memory inside a GTK callback.
   Under the sanitizers the run with --leak must fail naming the callback;
   the run without it must pass, whatever the toolkit keeps.
   Usage: leak_probe [--leak] FOLDER */
#include <gtk/gtk.h>
#include <string.h>

static gboolean leak;

/* Called by GTK's main loop while the dialog runs, as our handlers are. */
gboolean LeakWhileDialogRuns(gpointer dialog) {
  if (leak) {
    for (int i = 0; i < 4; ++i) {
      char* forgotten = g_strdup_printf("probe %d", i);
      (void)forgotten;
    }
  }
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  return G_SOURCE_REMOVE;
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  leak = argc > 2 && strcmp(argv[1], "--leak") == 0;
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      "probe", NULL, GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel", GTK_RESPONSE_CANCEL,
      "_Open", GTK_RESPONSE_ACCEPT, NULL);
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), argv[argc - 1]);
  /* Long enough for the folder listing to arrive and be sorted. */
  g_timeout_add(500, LeakWhileDialogRuns, dialog);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();
  return 0;
}
