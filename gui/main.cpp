// texcut: pick a photo, pick a size, drag four corners, save the texture.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "app/guarded_faults.h"
#include "app/program.h"
#include "base/worker_pool.h"
#include "gui/gtk_window_system.h"
#include "gui/precise_program.h"

namespace {

// Re-running the program with this argument only shows the error message: a
// fault handler can start that safely, but cannot open a window itself.
constexpr char kFaultMessageMode[] = "--texcut-fault-message";

// Goes to stdout with exit code 0 when asked for, and to stderr under the message with code 2 when
// an argument after --precise is refused.
constexpr char kHelp[] =
    "Usage: texcut [--precise [--no-job-file] [PICTURE | FILE.texcut.json]]\n"
    "Cut a texture out of a photograph: mark the four corners of a wall, floor or\n"
    "painting seen at an angle and save it as a texture file.\n"
    "\n"
    "  (no options)         the classic tool: open dialog, size dialog, the corner\n"
    "                       editor, then the save dialog (an N x N BMP file)\n"
    "  --precise [PICTURE]  the precise editor: zoom, loupe, arrow-key nudging,\n"
    "                       undo, any output size and aspect, the projective or\n"
    "                       classic mapping, a live preview; saves PNG, BMP or TGA.\n"
    "                       Without PICTURE an open dialog asks for one. Each save\n"
    "                       also writes the corners to NAME.texcut.json beside\n"
    "                       the texture (see texcut-cli extract --job); given\n"
    "                       such a corner file, the editor goes on with its cut.\n"
    "  --no-job-file        with --precise: write no corner file (the window's\n"
    "                       menu can turn it back on)\n"
    "  --help               this text\n"
    "\n"
    "TEXCUT_THREADS=N limits the threads the program computes on to N (default:\n"
    "one per core it may run on).\n"
    "\n"
    "texcut-cli does the same cuts without a window (texcut-cli --help).\n";

}  // namespace

int main(int argc, char** argv) {
  // Answered before the thread setting is read and the display opened, so the help appears even
  // where either of those would end the run.
  if (argc >= 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  // The pool's size, for the whole run: TEXCUT_THREADS, else every core.
  int threads = 0;
  // Unset leaves threads at 0. A variable that is set, even to an empty text, goes to the parser,
  // and a refusal ends the run with code 2 instead of falling back to a default.
  if (const char* chosen = std::getenv("TEXCUT_THREADS")) {
    const std::optional<int> parsed = texcut::ParseThreadCount(chosen);
    if (!parsed) {
      std::fprintf(stderr, "texcut: %s\n", texcut::ThreadCountError("TEXCUT_THREADS", chosen).c_str());
      return 2;
    }
    threads = *parsed;
  }
  // Declared ahead of both programs, so it is destroyed after them.
  const texcut::WorkerPool pool(threads);
  if (argc >= 2 && std::strcmp(argv[1], "--precise") == 0) {
    texcut::PreciseProgramOptions options;
    int named = 0;
    for (int i = 2; i < argc; ++i) {
      if (std::strcmp(argv[i], "--no-job-file") == 0) {
        options.corner_file = false;
      } else if (std::strcmp(argv[i], "--") == 0 && i + 1 == argc - 1) {
        // Taken when exactly one argument follows: in "--precise -- -wall.png" argc is 4 and i is
        // 2, so argv[3] is the picture. With none or several after it, "--" falls to the next test
        // and is an unknown option.
        options.open = argv[++i];  // a picture whose name starts with '-'
        ++named;
      } else if (argv[i][0] == '-' && argv[i][1] != '\0') {
        std::fprintf(stderr, "texcut: unknown option '%s'\n\n%s", argv[i], kHelp);
        return 2;
      } else {
        // A lone "-" lands here too, as a name. Names are counted to the end, so an unknown option
        // after a second name is what gets reported.
        options.open = argv[i];
        ++named;
      }
    }
    if (named > 1) {
      std::fprintf(stderr, "texcut: --precise takes one picture at most\n\n%s", kHelp);
      return 2;
    }
    // Comes after the argument checks, so a usage error needs no display. gtk_init would end the
    // process itself on failure.
    if (!gtk_init_check(nullptr, nullptr)) {
      std::fprintf(stderr, "texcut: cannot open the display (is DISPLAY set?)\n");
      return 1;
    }
    return texcut::RunPreciseProgram(options);
  }

  texcut::GtkWindowSystem windows;
  if (!windows.has_display()) {
    std::fprintf(stderr, "texcut: cannot open the display (is DISPLAY set?)\n");
    return 1;
  }
  // The classic program takes no arguments; any other than the message mode
  // are ignored.
  if (argc == 2 && std::strcmp(argv[1], kFaultMessageMode) == 0) {
    // Returns before GuardedFaults is constructed, so the process that shows the message sets up
    // no guard of its own.
    return texcut::ShowFaultMessage(windows);
  }
  // Must outlive program, which holds its address; declared first, it is destroyed last.
  texcut::GuardedFaults faults(texcut::SelfCommand(kFaultMessageMode));
  texcut::Program program(windows, &faults);
  return program.Run();
}
