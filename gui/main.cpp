// texcut: pick a photo, pick a size, drag four corners, save the texture.
#include <cstdio>
#include <cstring>

#include "app/guarded_faults.h"
#include "gui/gtk_window_system.h"
#include "app/program.h"

namespace {

// Re-running the program with this argument only shows the error message: a
// fault handler can start that safely, but cannot open a window itself.
constexpr char kFaultMessageMode[] = "--texcut-fault-message";

}  // namespace

int main(int argc, char** argv) {
  texcut::GtkWindowSystem windows;
  if (!windows.has_display()) {
    std::fprintf(stderr, "texcut: cannot open the display (is DISPLAY set?)\n");
    return 1;
  }
  // The program takes no arguments; any other than the message mode are
  // ignored.
  if (argc == 2 && std::strcmp(argv[1], kFaultMessageMode) == 0) {
    return texcut::ShowFaultMessage(windows);
  }
  texcut::GuardedFaults faults(texcut::SelfCommand(kFaultMessageMode));
  texcut::Program program(windows, &faults);
  return program.Run();
}
