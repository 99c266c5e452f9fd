// A run of the program that faults at its first present, with faults
// diverted to the program given as the first argument.
// Usage: fault_run MESSAGE_PROGRAM PICTURE
#include <cstdio>

#include "app/guarded_faults.h"
#include "app/scripted_window_system.h"

namespace {

// A real processor fault, not one the undefined-behaviour checker would stop
// first.
__attribute__((no_sanitize("undefined"))) void WriteNowhere() {
  volatile int* nowhere = nullptr;
  *nowhere = 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  texcut::ScriptedWindowSystem::Script script;
  script.open_answer = argv[2];
  script.events = {texcut::ScriptedWindowSystem::Ok()};
  script.on_present = [](int) {
    std::printf("presenting\n");
    std::fflush(stdout);
    WriteNowhere();
  };
  texcut::ScriptedWindowSystem windows(script);
  texcut::GuardedFaults faults({argv[1]});
  texcut::Program program(windows, &faults);
  program.Run();
  std::printf("not diverted\n");
  return 3;
}
