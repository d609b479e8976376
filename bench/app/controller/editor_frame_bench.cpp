// The editor as it runs (needs an X display): start-up to the first presented frame, the editor's frame with
// the default scene at 1280 x 720 (median and 99th percentile over 1,000 frames) against the same frame with
// every widget hidden (the scene's rendering alone), and the frames from a click on the cube to its selection.
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

#include "app/application.h"
#include "app/im_context_base.h"
#include "platform/window/x11_window.h"
#include "support/x11_user.h"

namespace {

using namespace ostrel;
using Clock = std::chrono::steady_clock;

struct ProgramFolder {
  ProgramFolder() { std::filesystem::current_path(KELVO_BENCH_BIN_DIR); }
};

std::unique_ptr<kelvo::Application> bring_up() {
  static ProgramFolder folder;
  return std::make_unique<kelvo::Application>(std::nullopt);
}

::Window xid(kelvo::Application& app) {
  return static_cast<platform::X11Window*>(app.get_surface().screen->get_surface()->native_window())->xid();
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void StartUpToFirstPresentedFrame(benchmark::State& state) {
  for (auto _ : state) {
    const auto start = Clock::now();
    auto app = bring_up();
    app->get_engine().update(); // opens the window, renders the scene and the user interface, presents
    state.SetIterationTime(ms_since(start) / 1000.0);
    app.reset();
  }
}
BENCHMARK(StartUpToFirstPresentedFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// Frame times of `frames` ticks at 1280 x 720, with the widgets shown or not.
void frame_times(benchmark::State& state, bool widgets) {
  auto app = bring_up();
  window_test::User user;
  app->get_engine().update();
  XResizeWindow(user.display(), xid(*app), 1280, 720);
  XSync(user.display(), False);
  if (!widgets) {
    for (const auto& widget : app->get_controller().get_ui_context().get_base().layout_manager().get_widgets()) {
      widget->set_visible(false);
    }
  }
  for (int i = 0; i < 60; ++i) { // settle: the resize, the first pipelines, the layout
    app->get_engine().update();
  }
  std::vector<double> times;
  for (auto _ : state) {
    times.clear();
    for (int i = 0; i < 1000; ++i) {
      const auto start = Clock::now();
      app->get_engine().update();
      times.push_back(ms_since(start));
    }
  }
  std::sort(times.begin(), times.end());
  state.counters["median_ms"] = times[times.size() / 2];
  state.counters["p99_ms"] = times[times.size() * 99 / 100];
  state.counters["max_ms"] = times.back();
}

void EditorFrame1280x720(benchmark::State& state) { frame_times(state, true); }
void ReferenceSceneOnly1280x720(benchmark::State& state) { frame_times(state, false); }
BENCHMARK(EditorFrame1280x720)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(ReferenceSceneOnly1280x720)->Unit(benchmark::kMillisecond)->Iterations(1);

// A right click on the cube in the screen display, sent to the window; frames until the back end holds it.
void ClickToSelection(benchmark::State& state) {
  auto app = bring_up();
  window_test::User user;
  for (int i = 0; i < 30; ++i) {
    app->get_engine().update();
  }
  const ::Window w = xid(*app);
  double frames = 0;
  std::vector<double> click_ms, frame_ms;
  for (auto _ : state) {
    app->get_controller().get_backend().select_object(nullptr);
    for (int i = 0; i < 5; ++i) { // frames without a click, for the frame time of this run
      const auto start = Clock::now();
      app->get_engine().update();
      frame_ms.push_back(ms_since(start));
    }
    user.send_motion(w, 400, 435);
    app->get_engine().update();
    user.send_button(w, 3, true, 400, 435);
    const auto clicked = Clock::now();
    int n = 0;
    while (!app->get_controller().get_backend().get_selected_object() && n < 100) {
      app->get_engine().update();
      ++n;
    }
    click_ms.push_back(ms_since(clicked));
    user.send_button(w, 3, false, 400, 435);
    app->get_engine().update();
    frames = n;
  }
  std::sort(click_ms.begin(), click_ms.end());
  std::sort(frame_ms.begin(), frame_ms.end());
  state.counters["frames_to_selection"] = frames;
  state.counters["click_ms"] = click_ms[click_ms.size() / 2];
  state.counters["frame_ms"] = frame_ms[frame_ms.size() / 2];
  // The target: the selection shows within two frames' time.
  state.counters["click_over_two_frames"] = click_ms[click_ms.size() / 2] / (2 * frame_ms[frame_ms.size() / 2]);
}
BENCHMARK(ClickToSelection)->Iterations(5);

} // namespace
