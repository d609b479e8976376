// Monitor capture at 1920 × 1080 and 30 pictures a second: CPU per captured
// picture of the capture session and of the monitor source, against the
// `ffmpeg -f x11grab` command at the same size and rate in the same run; and
// the CPU an idle source costs. Needs a display of at least 1920 × 1080
// ($DISPLAY, e.g. Xvfb -screen 0 1920x1080x24).

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "capture/screen_desktop.h"
#include "capture/screen_source.h"

namespace ostrel::screen {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto frame_period = std::chrono::microseconds(33333);
constexpr auto measure_time = std::chrono::seconds(6);

double cpu_seconds(const rusage& u) {
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double self_cpu() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return cpu_seconds(u);
}

bool have_display(benchmark::State& state) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("no DISPLAY");
    return false;
  }
  auto monitors = enumerate_monitors();
  if (monitors.empty() || monitors[0].size.width < 1920 || monitors[0].size.height < 1080) {
    state.SkipWithError("Display 0 is smaller than 1920x1080");
    return false;
  }
  return true;
}

// Reads `read` once per frame period for the measuring time, after a second
// of warm-up; reports CPU per delivered picture.
template <typename Read> void measure(benchmark::State& state, Read&& read) {
  auto until = Clock::now() + std::chrono::seconds(1);
  auto next = Clock::now();
  while (Clock::now() < until) {
    read();
    next += frame_period;
    std::this_thread::sleep_until(next);
  }
  double cpu0 = self_cpu();
  auto t0 = Clock::now();
  std::int64_t frames = 0;
  while (Clock::now() - t0 < measure_time) {
    frames += read() ? 1 : 0;
    next += frame_period;
    std::this_thread::sleep_until(next);
  }
  double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  double cpu = self_cpu() - cpu0;
  state.counters["frames"] = static_cast<double>(frames);
  state.counters["fps"] = static_cast<double>(frames) / wall;
  state.counters["cpu_ms_per_frame"] = frames ? 1000.0 * cpu / static_cast<double>(frames) : 0.0;
  state.counters["core_percent"] = 100.0 * cpu / wall;
}

void BM_MonitorCaptureSession(benchmark::State& state) {
  if (!have_display(state)) {
    return;
  }
  for (auto _ : state) {
    auto screen = create_monitor_screen(enumerate_monitors().at(0));
    auto capture = screen->make_capture();
    capture->start();
    measure(state, [&] {
      auto image = capture->get_frame();
      return image && image->meta.size.width == 1920;
    });
    capture->stop();
  }
}

void BM_MonitorSource(benchmark::State& state) {
  if (!have_display(state)) {
    return;
  }
  for (auto _ : state) {
    auto source = create_monitor_source(list_monitors().at(0), 0);
    source->set_state(0);
    auto stream = source->get_video_stream(0);
    measure(state, [&] { return stream->read_frame().status == 0; });
    source->set_state(2);
  }
}

// CPU of one `ffmpeg -f x11grab` run of `frames` pictures; with `rgba`, the
// pictures are also turned into RGBA as the capture session gives them.
double ffmpeg_cpu(int frames, bool rgba) {
  const std::string input = std::string(std::getenv("DISPLAY")) + "+0,0";
  const std::string count = std::to_string(frames);
  pid_t pid = fork();
  if (pid == 0) {
    if (rgba) {
      execlp("ffmpeg", "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "fatal", "-f", "x11grab", "-draw_mouse", "0",
             "-framerate", "30", "-video_size", "1920x1080", "-i", input.c_str(), "-frames:v", count.c_str(),
             "-pix_fmt", "rgba", "-c:v", "rawvideo", "-f", "null", "-", static_cast<char*>(nullptr));
    } else {
      execlp("ffmpeg", "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "fatal", "-f", "x11grab", "-draw_mouse", "0",
             "-framerate", "30", "-video_size", "1920x1080", "-i", input.c_str(), "-frames:v", count.c_str(), "-f",
             "null", "-", static_cast<char*>(nullptr));
    }
    _exit(127);
  }
  int status = 0;
  rusage u{};
  if (pid < 0 || wait4(pid, &status, 0, &u) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return -1;
  }
  return cpu_seconds(u);
}

// range(0): 0 the pictures as grabbed, 1 turned into RGBA.
void BM_FfmpegX11grab(benchmark::State& state) {
  if (!have_display(state)) {
    return;
  }
  for (auto _ : state) {
    // Two runs, so that start-up and shut-down cancel out of the difference.
    const int short_run = 30;
    const int long_run = 30 + static_cast<int>(30 * measure_time.count());
    double a = ffmpeg_cpu(short_run, state.range(0) == 1);
    double b = ffmpeg_cpu(long_run, state.range(0) == 1);
    if (a < 0 || b < 0) {
      state.SkipWithError("ffmpeg -f x11grab failed");
      return;
    }
    state.counters["frames"] = long_run - short_run;
    state.counters["cpu_ms_per_frame"] = 1000.0 * (b - a) / (long_run - short_run);
    state.counters["core_percent"] = 100.0 * (b - a) / static_cast<double>(measure_time.count());
  }
}

// A source that exists but does not play (never started, or stopped).
void BM_IdleSource(benchmark::State& state) {
  if (!have_display(state)) {
    return;
  }
  for (auto _ : state) {
    auto never = create_monitor_source(list_monitors().at(0), 0);
    auto stopped = create_monitor_source(list_monitors().at(0), 0);
    stopped->set_state(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stopped->set_state(2);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    double cpu0 = self_cpu();
    auto t0 = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    state.counters["core_percent_two_sources"] = 100.0 * (self_cpu() - cpu0) / wall;
  }
}

BENCHMARK(BM_MonitorCaptureSession)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MonitorSource)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FfmpegX11grab)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IdleSource)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace ostrel::screen
