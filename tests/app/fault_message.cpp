// What the program shows after a fault, printed as "title|text" lines.
#include <cstdio>

#include "app/program.h"
#include "app/scripted_window_system.h"

int main() {
  texcut::ScriptedWindowSystem windows({});
  const int code = texcut::ShowFaultMessage(windows);
  for (const auto& m : windows.messages()) std::printf("%s|%s\n", m.title.c_str(), m.text.c_str());
  return code;
}
