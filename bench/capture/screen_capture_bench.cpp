// Monitor capture at 1920 × 1080 and 30 pictures a second: CPU per captured
// picture of the capture session and of the monitor source, against the
// `ffmpeg -f x11grab` command at the same size and rate, all in one run: as
// grabbed (native bgr0), turned into the same RGBA, and into rgb0 (the same
// byte order with the pad byte left as grabbed); and the CPU an idle source
// costs. Needs a display of at least 1920 × 1080 ($DISPLAY, e.g.
// Xvfb -screen 0 1920x1080x24).

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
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

// User and system seconds of this process's threads of that name, from
// /proc/self/task (clock-tick resolution).
double thread_cpu(const std::string& name) {
  double total = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string n;
    std::getline(comm, n);
    if (n != name) {
      continue;
    }
    std::ifstream stat(task.path() / "stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2)); // from field 3, the state
    std::string skip;
    for (int i = 3; i <= 13; ++i) {
      fields >> skip;
    }
    double user = 0, system = 0;
    fields >> user >> system;
    total += (user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
  }
  return total;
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

struct Measured {
  double frames = 0;
  double fps = 0;
  double cpu_ms_per_frame = 0;     // the whole process
  double capture_ms_per_frame = 0; // the session's capture thread (grab and conversion)
  double worker_ms_per_frame = 0;  // the source's worker
};

// Reads `read` once per frame period for the measuring time, after a second
// of warm-up (as a player at the capture's rate reads); CPU per delivered
// picture.
template <typename Read> Measured measure(Read&& read) {
  auto until = Clock::now() + std::chrono::seconds(1);
  auto next = Clock::now();
  while (Clock::now() < until) {
    read();
    next += frame_period;
    std::this_thread::sleep_until(next);
  }
  const double cpu0 = self_cpu(), capture0 = thread_cpu("screen capture"), worker0 = thread_cpu("screen source");
  auto t0 = Clock::now();
  std::int64_t frames = 0;
  while (Clock::now() - t0 < measure_time) {
    frames += read() ? 1 : 0;
    next += frame_period;
    std::this_thread::sleep_until(next);
  }
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  const double n = static_cast<double>(std::max<std::int64_t>(frames, 1));
  Measured m;
  m.frames = static_cast<double>(frames);
  m.fps = static_cast<double>(frames) / wall;
  m.cpu_ms_per_frame = 1000.0 * (self_cpu() - cpu0) / n;
  m.capture_ms_per_frame = 1000.0 * (thread_cpu("screen capture") - capture0) / n;
  m.worker_ms_per_frame = 1000.0 * (thread_cpu("screen source") - worker0) / n;
  return m;
}

// CPU seconds (user and system, from wait4) of one `ffmpeg -f x11grab` run of
// `frames` pictures written as raw video to /dev/null in `pix_fmt` (empty:
// as grabbed, no conversion).
double ffmpeg_cpu(int frames, const std::string& pix_fmt) {
  const std::string input = std::string(std::getenv("DISPLAY")) + "+0,0";
  const std::string count = std::to_string(frames);
  pid_t pid = fork();
  if (pid == 0) {
    if (pix_fmt.empty()) {
      execlp("ffmpeg", "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "fatal", "-f", "x11grab", "-draw_mouse", "0",
             "-framerate", "30", "-video_size", "1920x1080", "-i", input.c_str(), "-frames:v", count.c_str(), "-c:v",
             "rawvideo", "-f", "rawvideo", "-y", "/dev/null", static_cast<char*>(nullptr));
    } else {
      execlp("ffmpeg", "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "fatal", "-f", "x11grab", "-draw_mouse", "0",
             "-framerate", "30", "-video_size", "1920x1080", "-i", input.c_str(), "-frames:v", count.c_str(),
             "-pix_fmt", pix_fmt.c_str(), "-f", "rawvideo", "-y", "/dev/null", static_cast<char*>(nullptr));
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

// CPU per picture of the command, from two runs so that start-up and
// shut-down cancel out of the difference; negative when it failed.
double ffmpeg_ms_per_frame(const std::string& pix_fmt) {
  const int short_run = 30;
  const int long_run = 30 + static_cast<int>(30 * measure_time.count());
  const double a = ffmpeg_cpu(short_run, pix_fmt);
  const double b = ffmpeg_cpu(long_run, pix_fmt);
  if (a < 0 || b < 0) {
    return -1;
  }
  return 1000.0 * (b - a) / (long_run - short_run);
}

// Our session and source and the command's three ways, one after the other
// in one run, so that the machine's load weighs on all alike.
void BM_CapturePerFrame_vs_FfmpegX11grab(benchmark::State& state) {
  if (!have_display(state)) {
    return;
  }
  for (auto _ : state) {
    Measured session, source;
    {
      auto screen = create_monitor_screen(enumerate_monitors().at(0));
      auto capture = screen->make_capture();
      capture->start();
      session = measure([&] {
        auto image = capture->get_frame();
        return image && image->meta.size.width == 1920;
      });
      capture->stop();
    }
    {
      auto monitor = create_monitor_source(list_monitors().at(0), 0);
      monitor->set_state(0);
      auto stream = monitor->get_video_stream(0);
      source = measure([&] { return stream->read_frame().status == 0; });
      monitor->set_state(2);
    }
    const double native = ffmpeg_ms_per_frame("");
    const double rgba = ffmpeg_ms_per_frame("rgba");
    const double rgb0 = ffmpeg_ms_per_frame("rgb0");
    if (native < 0 || rgba < 0 || rgb0 < 0) {
      state.SkipWithError("ffmpeg -f x11grab failed");
      return;
    }
    state.counters["session_fps"] = session.fps;
    state.counters["session_cpu_ms_per_frame"] = session.cpu_ms_per_frame;
    state.counters["session_capture_thread_ms"] = session.capture_ms_per_frame;
    state.counters["source_frames"] = source.frames;
    state.counters["source_fps"] = source.fps;
    state.counters["source_cpu_ms_per_frame"] = source.cpu_ms_per_frame;
    state.counters["source_capture_thread_ms"] = source.capture_ms_per_frame;
    state.counters["source_worker_ms"] = source.worker_ms_per_frame;
    state.counters["ffmpeg_bgr0_ms_per_frame"] = native;
    state.counters["ffmpeg_rgba_ms_per_frame"] = rgba;
    state.counters["ffmpeg_rgb0_ms_per_frame"] = rgb0;
    state.counters["session_x_ffmpeg_rgba"] = session.cpu_ms_per_frame / rgba;
    state.counters["source_x_ffmpeg_rgba"] = source.cpu_ms_per_frame / rgba;
    state.counters["session_x_ffmpeg_rgb0"] = session.cpu_ms_per_frame / rgb0;
    state.counters["source_x_ffmpeg_rgb0"] = source.cpu_ms_per_frame / rgb0;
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

BENCHMARK(BM_CapturePerFrame_vs_FfmpegX11grab)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IdleSource)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace ostrel::screen
