// The presentation sink's window after a stop: the time until the X server no longer has it, over 20 record and
// stop rounds, beside the sink's own turn measured in the same run (the time between two of its draws). The
// sink's header promises the window closes within one turn of a stop; the target is the median close within two
// turns, as the stop may come just after a turn began. Needs a display ($DISPLAY, e.g. Xvfb).

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include "capture/ext_window_sink.h"

namespace ostrel::kelvo {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int rounds = 20;

bool has_window(Display* d, ::Window w, const std::string& title, int depth) {
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name) {
    const bool match = title == name;
    XFree(name);
    if (match) {
      return true;
    }
  }
  if (depth == 0) {
    return false;
  }
  ::Window root, parent, *children = nullptr;
  unsigned n = 0;
  bool found = false;
  if (XQueryTree(d, w, &root, &parent, &children, &n)) {
    for (unsigned i = 0; i < n && !found; ++i) {
      found = has_window(d, children[i], title, depth - 1);
    }
    if (children) {
      XFree(children);
    }
  }
  return found;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

media::VideoFrame picture() {
  media::VideoFrame frame;
  frame.meta.format = utils::pixel::rgba8;
  frame.payload = media::DefaultClone<utils::Image>::make(new utils::Image({320, 180}, utils::pixel::rgba8));
  return frame;
}

// Pushes pictures until the sink has drawn `count` since its record; false when it stopped first.
bool drawn(ExtWindowSink& sink, std::uint64_t count) {
  const auto end = Clock::now() + std::chrono::seconds(60);
  while (sink.drawn() < count && sink.is_playing() && Clock::now() < end) {
    sink.push_frame(picture());
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return sink.drawn() >= count;
}

void BM_PresentationCloseAfterStop(benchmark::State& state) {
  Display* display = std::getenv("DISPLAY") ? XOpenDisplay(nullptr) : nullptr;
  if (!display) {
    state.SkipWithError("needs an X display");
    return;
  }
  // Windows of other programs may go while the tree is walked.
  auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  const std::string title = "Closing Presentation " + std::to_string(::getpid());
  std::vector<double> close_ms, turn_ms;
  for (auto _ : state) {
    ExtWindowSink sink(title, {320, 180});
    sink.set_copy_frames(false);
    for (int round = 0; round < rounds; ++round) {
      sink.record();
      if (!drawn(sink, 2)) {
        state.SkipWithError("the sink did not draw");
        break;
      }
      const auto second = Clock::now();
      if (!drawn(sink, 4)) {
        state.SkipWithError("the sink did not draw");
        break;
      }
      turn_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - second).count() / 2);
      const auto stopped = Clock::now();
      sink.stop();
      while (has_window(display, DefaultRootWindow(display), title, 3)) {
        std::this_thread::sleep_for(std::chrono::microseconds(500));
      }
      close_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - stopped).count());
    }
  }
  XSetErrorHandler(previous);
  XCloseDisplay(display);
  if (close_ms.empty()) {
    return;
  }
  const double close = median(close_ms), turn = median(turn_ms);
  state.counters["rounds"] = static_cast<double>(close_ms.size());
  state.counters["close_ms"] = close;
  state.counters["close_max_ms"] = *std::max_element(close_ms.begin(), close_ms.end());
  state.counters["reference_turn_ms"] = turn;
  state.counters["within_two_turns"] = close <= 2 * turn ? 1 : 0;
}
BENCHMARK(BM_PresentationCloseAfterStop)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
} // namespace ostrel::kelvo
