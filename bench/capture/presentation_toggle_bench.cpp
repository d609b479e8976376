// The presentation window toggled between its size and full screen 200 times, drawing the editor's 1920 × 1080
// picture between toggles: the growth of the process's resident memory over the toggles, beside the growth over as
// many draws without a toggle in the same run (the reference). A toggle that kept what it made (a set of buffers,
// a compiled program) grows by megabytes each time; the target is the reference's growth within 20 MB. Needs a
// display of at least 1920 × 1080 without a window manager ($DISPLAY, e.g. Xvfb -screen 0 1920x1080x24).

#include <malloc.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "capture/output_window_device.h"

namespace ostrel::screen {
namespace {

constexpr int toggles = 200;
// Draws after each toggle: the window has its new size by then, and the buffers of the old one are let go.
constexpr int draws_per_toggle = 4;

// The process's own memory in use: anonymous resident pages, without the shared libraries' pages, which a busy
// machine takes away and gives back as it likes.
double resident_mb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("RssAnon:", 0) == 0) {
      return std::stod(line.substr(8)) / 1024.0;
    }
  }
  return 0;
}

// Resident growth over `toggles` rounds of `draws_per_toggle` draws, each round toggling full screen first when
// `toggle` is set.
double growth_mb(bool toggle) {
  auto window = create_window_device(toggle ? "Toggled Presentation" : "Steady Presentation", {1280, 720});
  auto writer = window->make_writer();
  const utils::Image picture({1920, 1080}, utils::pixel::rgba8);
  const auto draw = [&] {
    writer->write(picture);
    window->poll_events();
    std::this_thread::sleep_for(std::chrono::milliseconds(33));
  };
  // Both sizes once, so that what the first toggle makes for good (the full-screen buffers' programs) is counted
  // in neither.
  for (int round = 0; round < 2; ++round) {
    window->surface().set_fullscreen(toggle && round == 0);
    for (int i = 0; i < 2 * draws_per_toggle; ++i) {
      draw();
    }
  }
  // From memory the allocator holds no more of than it uses: what an earlier window freed is not counted as given
  // back during this one.
  malloc_trim(0);
  const double before = resident_mb();
  for (int round = 0; round < toggles; ++round) {
    if (toggle) {
      window->surface().set_fullscreen(!window->surface().is_fullscreen());
    }
    for (int i = 0; i < draws_per_toggle; ++i) {
      draw();
    }
  }
  return resident_mb() - before;
}

void BM_PresentationFullScreenToggles(benchmark::State& state) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("needs an X display");
    return;
  }
  double toggled = 0;
  double reference = 0;
  for (auto _ : state) {
    reference = growth_mb(false);
    toggled = growth_mb(true);
  }
  state.counters["toggles"] = toggles;
  state.counters["growth_MB"] = toggled;
  state.counters["reference_growth_MB"] = reference;
  state.counters["excess_MB"] = toggled - reference;
  state.counters["within_20_MB"] = toggled - reference <= 20.0 ? 1 : 0;
}
BENCHMARK(BM_PresentationFullScreenToggles)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
} // namespace ostrel::screen
