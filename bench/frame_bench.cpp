// One corner-editor frame (clear, the textured quad over N x N, four dots,
// four lines, the stretch to the 640 x 480 window a present makes) against
// the machine's floor for the same N: writing N x N x 4 bytes twice.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "app/editor_frame.h"
#include "app/extraction.h"
#include "app/offscreen_window.h"
#include "app/session.h"
#include "render/sprites.h"

namespace {

using namespace texcut;

constexpr std::int32_t kTextureSide = 4096;

// A session with an N x N display surface and a 4096 x 4096 texture holding
// a busy pattern, ready for editor frames.
struct Editor {
  explicit Editor(std::int32_t n) : n(n) {
    OpenEditorSurface(session, window, n);
    // No pacing: the benchmark measures the frame's own work.
    session.display().pacer().SetRate(1'000'000'000);
    QuadRenderer& r = session.renderer();
    r.BeginQuadScene();
    Surface* tex = session.display().sprites().MakeSprite(kTextureSprite, kTextureSide,
                                                          kTextureSide, kSpriteTexture);
    if (tex != nullptr) {
      for (std::int32_t y = 0; y < kTextureSide; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(tex->row(y));
        for (std::int32_t x = 0; x < kTextureSide; ++x) {
          row[x] = static_cast<std::uint32_t>((x * 2654435761u) ^ (y * 40503u)) & 0xFFFFFF;
        }
      }
    }
    r.CreateQuadSprite(kQuadNumber, kTextureSprite);
    r.EndQuadScene();
    // A slanted quadrilateral, as a user leaves it.
    corners = {{n / 5, n / 7}, {n - n / 6, n / 4}, {n - n / 9, n - n / 5}, {n / 8, n - n / 10}};
  }

  void Frame() {
    RenderEditorPicture(session, n);
    session.drawing().BeginDrawing(session.display().DisplaySurfaceOutput());
    DrawCornerMarks(session, n, corners);
    DrawOutline(session, corners);
    session.drawing().EndDrawing();
    session.display().PresentDisplaySurface();
  }

  std::int32_t n;
  OffscreenWindow window;  // outlives the session, which talks to it until the end
  Session session;
  CornerSet corners;
};

void BM_EditorFrame(benchmark::State& state) {
  Editor editor(static_cast<std::int32_t>(state.range(0)));
  if (editor.session.renderer().FindQuadSprite(kQuadNumber) == nullptr) {
    state.SkipWithError("editor set-up failed");
    return;
  }
  editor.Frame();  // first touch of every buffer happens outside the timing
  for (auto _ : state) editor.Frame();
}

void BM_Floor(benchmark::State& state) {
  const std::size_t bytes = static_cast<std::size_t>(state.range(0)) * state.range(0) * 4;
  std::vector<std::uint8_t> a(bytes, 1), b(bytes, 1);
  for (auto _ : state) {
    std::memset(a.data(), 0, bytes);
    std::memset(b.data(), 0, bytes);
    benchmark::DoNotOptimize(a.data());
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
}

BENCHMARK(BM_Floor)->Arg(256)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EditorFrame)->Arg(256)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
