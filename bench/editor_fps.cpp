// Frame period of the corner editor in a real window while the pointer moves.
// Run through bench/editor_fps.sh, which starts a private X server and keeps
// the pointer moving over the window.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/corner_editor.h"
#include "app/extraction.h"
#include "gui/gtk_window_system.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Periods {
  double mean = 0, p50 = 0, p95 = 0, max = 0;
};

Periods Summarise(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  Periods p;
  for (double v : ms) p.mean += v;
  p.mean /= static_cast<double>(ms.size());
  p.p50 = ms[ms.size() / 2];
  p.p95 = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
  p.max = ms.back();
  return p;
}

// Calls `frame` `count` times after a few unmeasured ones and returns the
// time between consecutive ends, in milliseconds.
template <typename Frame>
std::vector<double> Time(int count, Frame frame) {
  for (int i = 0; i < 5; ++i) frame();
  std::vector<double> ms;
  auto last = Clock::now();
  for (int i = 0; i < count; ++i) {
    frame();
    const auto now = Clock::now();
    ms.push_back(std::chrono::duration<double, std::milli>(now - last).count());
    last = now;
  }
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_editor_fps PICTURE [FRAMES]\n");
    return 2;
  }
  const char* picture = argv[1];
  const int frames = argc > 2 ? std::atoi(argv[2]) : 200;
  texcut::GtkWindowSystem windows;
  if (!windows.has_display()) {
    std::fprintf(stderr, "bench_editor_fps: no display\n");
    return 1;
  }

  // Baseline: the frame's fixed pause and its one poll, nothing drawn.
  windows.OpenWindow(1, 0, 0, 640, 480, texcut::kProgramWindowFlags, "Select");
  const Periods base = Summarise(Time(frames, [&] {
    windows.Pause(texcut::kFramePauseMs);
    windows.EventPoll();
  }));
  windows.CloseWindow(1);
  std::printf("%-8s %9s %9s %9s %9s %7s %10s\n", "N", "mean ms", "p50 ms", "p95 ms", "max ms",
              "fps", "mean/base");
  std::printf("%-8s %9.2f %9.2f %9.2f %9.2f %7.1f %10.2f\n", "pause", base.mean, base.p50,
              base.p95, base.max, 1000.0 / base.mean, 1.0);

  bool within = true;
  for (const std::int32_t n : {256, 1024, 4096}) {
    texcut::Session session;
    texcut::DisplayWindow* window =
        windows.OpenWindow(1, 0, 0, 640, 480, texcut::kProgramWindowFlags, "Select");
    if (window == nullptr || !texcut::OpenEditorSurface(session, *window, n) ||
        texcut::PrepareTexture(session, picture) != texcut::SetupResult::kOk) {
      std::fprintf(stderr, "bench_editor_fps: cannot set up N = %d\n", n);
      return 1;
    }
    texcut::CornerEditor editor(session, windows, n);
    const Periods p = Summarise(Time(frames, [&] { editor.RunFrame(); }));
    session.Shutdown();
    windows.CloseWindow(1);
    std::printf("%-8d %9.2f %9.2f %9.2f %9.2f %7.1f %10.2f\n", n, p.mean, p.p50, p.p95, p.max,
                1000.0 / p.mean, p.mean / base.mean);
    within = within && p.p95 <= texcut::kFramePauseMs + 15.0;
  }
  std::printf("target: 95%% of frame periods within %d + 15 ms at every N: %s\n",
              texcut::kFramePauseMs, within ? "met" : "NOT met");
  return 0;
}
