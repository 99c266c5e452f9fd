// The precise editor in a real window: how long a picture takes to open
// against decoding it alone, the frame period while a corner is dragged with
// the loupe and the preview following, and how soon after the button is let
// go the exact preview is there. Run through bench/precise_fps.sh, which
// starts a private X server of 2400 x 1350 (the window opens at 80 %:
// 1920 x 1080). The pointer is moved and the button pressed through XTest,
// as a user's hand would.
#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/precise/editor_picture.h"
#include "gui/precise_window.h"
#include "imaging/decoder_registry.h"
#include "imaging/image_store.h"
#include "imaging/modern_decoders.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Stats {
  double p50 = 0, p95 = 0, max = 0;
};

Stats Summarise(std::vector<double> v) {
  Stats s;
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  s.p50 = v[v.size() / 2];
  s.p95 = v[std::min(v.size() - 1, v.size() * 95 / 100)];
  s.max = v.back();
  return s;
}

void Pump() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

// Decoding alone: the picture store's loaders, nothing else.
double DecodeAlone(const char* path) {
  const auto start = Clock::now();
  texcut::DecoderRegistry registry;
  texcut::ImageStore store(registry);
  texcut::RegisterAllDecoders(registry);
  if (store.LoadPicture(1, path) == nullptr) {
    std::fprintf(stderr, "bench_precise_fps: cannot load %s\n", path);
    std::exit(1);
  }
  return Ms(Clock::now() - start);
}

// One drag at a time: pressed, moved round a circle in steps, let go; then,
// in the editor, the exact preview is waited for.
struct Driver {
  std::function<void(int*, int*)> start;  // where a drag begins, on the screen
  bool want_exact = true;
  Display* display = nullptr;
  int drags = 0;
  int steps = 0;
  // Measured: the frame clock's period (the toolkit's own frame times, on
  // the display's refresh grid: a late frame shows as a missed interval),
  // and the period between the ends of the picture's paints (what the X
  // server's and the scheduler's jitter add).
  std::vector<double> periods;
  std::vector<double> paint_periods;
  std::vector<double> latencies;
  // State.
  bool in_drag = false;
  bool waiting_exact = false;
  gint64 last_frame = 0;
  gint64 last_paint = 0;

  // After each paint of the picture, given its frame's time.
  void FrameDrawn(gint64 frame_time) {
    const gint64 now = g_get_monotonic_time();
    if (!in_drag || step <= 10) return;
    if (last_frame != 0) {
      periods.push_back((frame_time - last_frame) / 1000.0);
      paint_periods.push_back((now - last_paint) / 1000.0);
    }
    last_frame = frame_time;
    last_paint = now;
  }
  Clock::time_point released;
  int step = 0;
  int done = 0;
  int x0 = 0, y0 = 0;

  static gboolean Tick(gpointer self) {
    auto* d = static_cast<Driver*>(self);
    if (d->waiting_exact) return G_SOURCE_CONTINUE;
    if (d->done == d->drags) {
      gtk_main_quit();
      return G_SOURCE_REMOVE;
    }
    if (!d->in_drag) {
      d->start(&d->x0, &d->y0);
      XTestFakeMotionEvent(d->display, -1, d->x0, d->y0, CurrentTime);
      XTestFakeButtonEvent(d->display, 1, True, CurrentTime);
      XFlush(d->display);
      d->in_drag = true;
      d->step = 0;
      d->last_frame = 0;
      d->last_paint = 0;
      return G_SOURCE_CONTINUE;
    }
    if (d->step < d->steps) {
      const double t = 2 * M_PI * d->step / 120.0;
      const int x = d->x0 + static_cast<int>(std::lround(60 * std::sin(t)));
      const int y = d->y0 + static_cast<int>(std::lround(40 * (1 - std::cos(t))));
      XTestFakeMotionEvent(d->display, -1, x, y, CurrentTime);
      XFlush(d->display);
      ++d->step;
      return G_SOURCE_CONTINUE;
    }
    XTestFakeButtonEvent(d->display, 1, False, CurrentTime);
    XFlush(d->display);
    d->released = Clock::now();
    d->in_drag = false;
    if (d->want_exact) {
      d->waiting_exact = true;
    } else {
      ++d->done;
    }
    return G_SOURCE_CONTINUE;
  }
};

// Where corner P3 of the editor is on the screen.
void CornerOnScreen(texcut::PreciseWindow& window, int* x, int* y) {
  const auto& editor = window.editor();
  const texcut::ScreenPoint p = editor.view().ToScreen(editor.corners().p[2]);
  int ox = 0, oy = 0;
  gdk_window_get_origin(gtk_widget_get_window(window.picture_area()), &ox, &oy);
  // A widget without a window of its own lies at its allocation in its
  // parent's.
  GtkAllocation a{0, 0, 0, 0};
  if (!gtk_widget_get_has_window(window.picture_area())) {
    gtk_widget_get_allocation(window.picture_area(), &a);
  }
  *x = ox + a.x + static_cast<int>(std::lround(p.x));
  *y = oy + a.y + static_cast<int>(std::lround(p.y));
}

// The floor: a window of the same size with a header bar whose drawing area
// only fills itself and marks the pointer on every move. Its frame period is
// what the toolkit and the X server give any window that redraws all the
// time.
Driver FloorPeriods(Display* display, int width, int height, int drags, int steps) {
  struct Floor {
    Driver driver;
    double px = 0, py = 0;
  } floor;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  gtk_window_set_titlebar(GTK_WINDOW(window), gtk_header_bar_new());
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  GtkWidget* area = gtk_drawing_area_new();
  gtk_widget_add_events(area, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK);
  gtk_container_add(GTK_CONTAINER(window), area);
  g_signal_connect(area, "motion-notify-event",
                   G_CALLBACK(+[](GtkWidget* w, GdkEventMotion* e, Floor* f) {
                     f->px = e->x;
                     f->py = e->y;
                     gtk_widget_queue_draw(w);
                     return TRUE;
                   }),
                   &floor);
  g_signal_connect(area, "draw", G_CALLBACK(+[](GtkWidget* w, cairo_t* cr, Floor* f) {
                     cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
                     cairo_paint(cr);
                     cairo_set_source_rgb(cr, 1, 0, 0);
                     cairo_rectangle(cr, f->px - 8, f->py - 8, 16, 16);
                     cairo_fill(cr);
                     f->driver.FrameDrawn(
                         gdk_frame_clock_get_frame_time(gtk_widget_get_frame_clock(w)));
                     return TRUE;
                   }),
                   &floor);
  gtk_widget_show_all(window);
  const auto settle = Clock::now();
  while (Ms(Clock::now() - settle) < 500) {
    Pump();
    g_usleep(5000);
  }
  floor.driver.start = [area](int* x, int* y) {
    gdk_window_get_origin(gtk_widget_get_window(area), x, y);
    *x += gtk_widget_get_allocated_width(area) / 2;
    *y += gtk_widget_get_allocated_height(area) / 2;
  };
  floor.driver.want_exact = false;
  floor.driver.display = display;
  floor.driver.drags = drags;
  floor.driver.steps = steps;
  g_timeout_add(4, &Driver::Tick, &floor.driver);
  gtk_main();
  gtk_widget_destroy(window);
  return floor.driver;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_precise_fps PICTURE [DRAGS] [STEPS]\n");
    return 2;
  }
  const char* path = argv[1];
  const int drags = argc > 2 ? std::atoi(argv[2]) : 5;
  const int steps = argc > 3 ? std::atoi(argv[3]) : 240;
  // FINISH=1: "Even light" and "Tileable" on, so that the exact preview
  // after a release is finished and shown as 3 x 3 copies.
  const char* finish_env = std::getenv("FINISH");
  const bool finish = finish_env != nullptr && std::string(finish_env) == "1";
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "bench_precise_fps: no display\n");
    return 1;
  }
  Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());

  // Opening, three times, each against decoding alone just before it.
  std::vector<double> opens, decodes, loads;
  std::unique_ptr<texcut::EditorPicture> picture;
  std::unique_ptr<texcut::PreciseWindow> window;
  Driver driver;
  for (int round = 0; round < 5; ++round) {
    window.reset();
    picture.reset();
    Pump();
    decodes.push_back(DecodeAlone(path));
    bool drawn = false;
    const auto start = Clock::now();
    picture = texcut::EditorPicture::Load(path);
    if (!picture) return 1;
    loads.push_back(Ms(Clock::now() - start));
    texcut::PreciseWindowProbe probe;
    probe.frame_drawn = [&](gint64 frame_time) {
      drawn = true;
      driver.FrameDrawn(frame_time);
    };
    probe.preview_shown = [&](bool exact) {
      if (exact && driver.waiting_exact) {
        driver.latencies.push_back(Ms(Clock::now() - driver.released));
        driver.waiting_exact = false;
        ++driver.done;
      }
    };
    window = std::make_unique<texcut::PreciseWindow>(*picture, std::nullopt, probe);
    if (finish) {
      texcut::OutputSettings settings = window->editor().settings();
      settings.finish = {texcut::LightMode::kFlat, 0, true};
      window->ApplySettings(settings);
    }
    while (!drawn) gtk_main_iteration();
    opens.push_back(Ms(Clock::now() - start));
  }
  // Let the first exact preview come and the window settle.
  const auto settle = Clock::now();
  while (Ms(Clock::now() - settle) < 1000) {
    Pump();
    g_usleep(5000);
  }
  GtkAllocation a;
  gtk_widget_get_allocation(window->picture_area(), &a);
  int ww = 0, wh = 0;
  gtk_window_get_size(window->gtk_window(), &ww, &wh);

  driver.start = [&window](int* x, int* y) { CornerOnScreen(*window, x, y); };
  driver.display = display;
  driver.drags = drags;
  driver.steps = steps;
  g_timeout_add(4, &Driver::Tick, &driver);
  gtk_main();

  const Stats open = Summarise(opens), decode = Summarise(decodes), load = Summarise(loads);
  window.reset();
  Pump();
  const Driver floor_run = FloorPeriods(display, ww, wh, drags, steps);
  const Stats period = Summarise(driver.periods), latency = Summarise(driver.latencies);
  const Stats floor = Summarise(floor_run.periods);
  const Stats paints = Summarise(driver.paint_periods);
  const Stats floor_paints = Summarise(floor_run.paint_periods);
  auto late = [](const std::vector<double>& v) {
    // A frame a whole refresh interval late or more.
    return std::count_if(v.begin(), v.end(), [](double p) { return p > 1.5 * 1000.0 / 60; });
  };
  std::printf("window %dx%d, picture area %dx%d, picture %dx%d\n", ww, wh, a.width, a.height,
              picture->image().width(), picture->image().height());
  std::printf("open (load, pyramid, window, first frame): median %.1f ms; decode alone %.1f ms: "
              "%.2f x\n",
              open.p50, decode.p50, open.p50 / decode.p50);
  std::printf("  of which loading with the pyramid %.1f ms\n", load.p50);
  std::printf("frame period while dragging, by the frame clock (%zu frames): median %.2f ms, "
              "p95 %.2f ms, max %.2f ms; %td frames an interval late or more\n",
              driver.periods.size(), period.p50, period.p95, period.max, late(driver.periods));
  std::printf("  between the ends of the paints: median %.2f ms, p95 %.2f ms, max %.2f ms\n",
              paints.p50, paints.p95, paints.max);
  std::printf("floor, a window that only fills itself (%zu frames), by the frame clock: median "
              "%.2f ms, p95 %.2f ms; %td late\n",
              floor_run.periods.size(), floor.p50, floor.p95, late(floor_run.periods));
  std::printf("  between the ends of the paints: median %.2f ms, p95 %.2f ms: editor p95 %.2f x "
              "the floor's\n",
              floor_paints.p50, floor_paints.p95, paints.p95 / floor_paints.p95);
  std::printf("exact preview after release%s (%zu drags): median %.1f ms, max %.1f ms\n",
              finish ? ", with even light and tiling" : "", driver.latencies.size(), latency.p50,
              latency.max);
  return 0;
}
