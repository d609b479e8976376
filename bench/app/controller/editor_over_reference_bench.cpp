// The editor's frame against the renderer's reference scene (one camera, offscreen), side by side in one
// process (needs an X display): rounds of frames alternate between the two, so a loaded machine weighs on both
// alike. The editor shows its default workspace in a 1280 x 720 window; its output (the screen the Screen
// Display shows) is 1280 x 720 or 1920 x 1080, the reference scene is drawn at the same size. The breakdown
// rounds take one part of the editor's frame away at a time (a camera drawn at 2 x 2, the widgets hidden), so
// what each part costs is the difference to the whole frame of the same round.
// The recording figure runs the ffmpeg and ffprobe commands (package ffmpeg) beside the editor.
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/services/app_service_impl.h"
#include "app/application.h"
#include "app/contexts/im_context_base.h"
#include "app/ui/streamer_popup.h"
#include "backend/device/device_dx11.h"
#include "backend/device/logger.h"
#include "backend/graph/backend.h"
#include "backend/graph/render_system_impl.h"
#include "backend/graph/renderer_impl.h"
#include "engine/camera_component.h"
#include "engine/pipe_component.h"
#include "engine/screen_component.h"
#include "platform/window/x11_window.h"
#include "support/reference_scene.h"
#include "support/x11_user.h"

namespace {

using namespace ostrel;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 4;
constexpr int kFramesPerRound = 10;
constexpr int kSettle = 2;

struct ProgramFolder {
  ProgramFolder() { std::filesystem::current_path(KELVO_BENCH_BIN_DIR); }
};

// CPU seconds (user and system) of this process, or of its ended children with RUSAGE_CHILDREN.
double cpu_seconds(int who = RUSAGE_SELF) {
  rusage r{};
  getrusage(who, &r);
  auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
  return s(r.ru_utime) + s(r.ru_stime);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// Wall and CPU milliseconds per frame of `frames` calls of `frame`, after `kSettle` that are not counted.
struct Round {
  double wall_ms;
  double cpu_ms;
};
Round time_round(const std::function<void()>& frame, const std::function<void()>& drain, int frames) {
  for (int i = 0; i < kSettle; ++i) {
    frame();
  }
  drain();
  const double cpu = cpu_seconds();
  const auto start = Clock::now();
  for (int i = 0; i < frames; ++i) {
    frame();
  }
  drain();
  const double wall = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  return {wall / frames, (cpu_seconds() - cpu) * 1e3 / frames};
}

class Editor {
public:
  explicit Editor(const utils::ImgSize& output) {
    static ProgramFolder folder;
    app_ = std::make_unique<kelvo::Application>(std::nullopt);
    app_->get_engine().update();
    const ::Window w =
        static_cast<platform::X11Window*>(app_->get_surface().screen->get_surface()->native_window())->xid();
    XResizeWindow(user_.display(), w, 1280, 720);
    XSync(user_.display(), False);
    for (int i = 0; i < 30; ++i) { // the resize, the Screen Display's camera size, the first pipelines
      app_->get_engine().update();
    }
    const kelvo::EditorObjects objects = app_->get_controller().get_backend().get_editor_objects();
    camera_ = objects.camera->get_component<engine::CameraComponent>();
    screen_ = objects.screen->get_component<engine::ScreenComponent>();
    screen_->set_size(static_cast<float>(output.width), static_cast<float>(output.height));
    const auto dimension = camera_->get_dimension();
    editor_camera_ = {dimension[0], dimension[1]};
    for (int i = 0; i < 10; ++i) {
      app_->get_engine().update();
    }
  }
  void frame() { app_->get_engine().update(); }
  void drain() {
    dynamic_cast<backend::RendererImpl&>(*backend::get_backend()->renderer).render_system().wait_submitted();
  }

  // The breakdown's knobs; `restore` puts every one back.
  void shrink_window_camera() { app_->get_surface().camera->dimension = {2, 2}; }
  void shrink_editor_camera() { camera_->set_dimension(2, 2); }
  void hide_widgets(bool hidden) {
    for (const auto& widget : app_->get_controller().get_ui_context().get_base().layout_manager().get_widgets()) {
      widget->set_visible(!hidden);
    }
  }
  void restore() {
    app_->get_surface().camera->dimension = window_camera_;
    camera_->set_dimension(static_cast<std::uint32_t>(editor_camera_.width),
                           static_cast<std::uint32_t>(editor_camera_.height));
    hide_widgets(false);
  }
  utils::ImgSize editor_camera() const { return editor_camera_; }
  kelvo::Application& app() { return *app_; }

private:
  window_test::User user_;
  std::unique_ptr<kelvo::Application> app_;
  std::shared_ptr<engine::CameraComponent> camera_;
  std::shared_ptr<engine::ScreenComponent> screen_;
  utils::ImgSize editor_camera_{0, 0};
  utils::ImgSize window_camera_{800, 800};
};

class Reference {
public:
  explicit Reference(const utils::ImgSize& size) {
    backend::get_device_logger()->set_level(spdlog::level::warn);
    device_ = std::make_unique<backend::DeviceDX11>();
    scene_ =
        std::make_unique<test_support::ReferenceScene>(*device_, KELVO_BENCH_BIN_DIR "/resources/materials.json", size);
  }
  ~Reference() {
    scene_.reset();
    device_.reset();
  }
  void frame() { scene_->frame(); }
  void drain() { scene_->renderer->render_system().wait_submitted(); }

private:
  std::unique_ptr<backend::DeviceDX11> device_;
  std::unique_ptr<test_support::ReferenceScene> scene_;
};

void load_counter(benchmark::State& state) {
  double load = 0;
  if (getloadavg(&load, 1) == 1) {
    state.counters["load_average"] = load;
  }
}

// state.range(0): the output's height (720 or 1080), its width 16:9.
void EditorOverReference(benchmark::State& state) {
  const auto height = static_cast<std::uint64_t>(state.range(0));
  const utils::ImgSize output{height * 16 / 9, height};
  Editor editor(output);
  Reference reference(output);
  std::vector<double> editor_ms, reference_ms, editor_cpu, reference_cpu;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      const Round e = time_round([&] { editor.frame(); }, [&] { editor.drain(); }, kFramesPerRound);
      const Round r = time_round([&] { reference.frame(); }, [&] { reference.drain(); }, kFramesPerRound);
      editor_ms.push_back(e.wall_ms);
      editor_cpu.push_back(e.cpu_ms);
      reference_ms.push_back(r.wall_ms);
      reference_cpu.push_back(r.cpu_ms);
    }
  }
  state.counters["editor_ms"] = median(editor_ms);
  state.counters["reference_ms"] = median(reference_ms);
  state.counters["editor_cpu_ms"] = median(editor_cpu);
  state.counters["reference_cpu_ms"] = median(reference_cpu);
  state.counters["editor_over_reference"] = median(editor_ms) / median(reference_ms);
  state.counters["editor_camera_w"] = static_cast<double>(editor.editor_camera().width);
  load_counter(state);
}
BENCHMARK(EditorOverReference)->Arg(720)->Arg(1080)->Unit(benchmark::kMillisecond)->Iterations(1);

// Where the editor's frame goes: each round times the whole frame and the frame with one part taken away, in
// turn; a part's cost is the median of (whole - without it).
void EditorFrameBreakdown(benchmark::State& state) {
  Editor editor({1920, 1080});
  const std::map<std::string, std::function<void()>> parts{
      {"window_camera", [&] { editor.shrink_window_camera(); }},
      {"editor_camera", [&] { editor.shrink_editor_camera(); }},
      {"widgets", [&] { editor.hide_widgets(true); }},
  };
  std::vector<double> whole;
  std::map<std::string, std::vector<double>> saved;
  for (auto _ : state) {
    for (int round = 0; round < kRounds / 2; ++round) {
      for (const auto& [name, take_away] : parts) {
        editor.restore();
        const Round all = time_round([&] { editor.frame(); }, [&] { editor.drain(); }, kFramesPerRound);
        take_away();
        const Round without = time_round([&] { editor.frame(); }, [&] { editor.drain(); }, kFramesPerRound);
        whole.push_back(all.wall_ms);
        saved[name].push_back(all.wall_ms - without.wall_ms);
      }
    }
  }
  editor.restore();
  state.counters["whole_ms"] = median(whole);
  for (const auto& [name, values] : saved) {
    state.counters[name + "_ms"] = median(values);
  }
  load_counter(state);
}
BENCHMARK(EditorFrameBreakdown)->Unit(benchmark::kMillisecond)->Iterations(1);

// The editor paced by its 15 ms tick for `seconds`, as its main loop runs it: the cores it used (CPU seconds of
// every thread over wall seconds) and its frame rate.
struct Paced {
  double cores;
  double rate;
  double cpu_seconds;
  int frames;
};
Paced paced_frames(Editor& editor, double seconds) {
  const double cpu = cpu_seconds();
  const auto start = Clock::now();
  int frames = 0;
  auto tick = start;
  while (Clock::now() - start < std::chrono::duration<double>(seconds)) {
    editor.frame();
    ++frames;
    tick += std::chrono::milliseconds(15);
    const auto now = Clock::now();
    if (now < tick) {
      std::this_thread::sleep_until(tick);
    } else {
      tick = now;
    }
  }
  const double wall = std::chrono::duration<double>(Clock::now() - start).count();
  const double used = cpu_seconds() - cpu;
  return {used / wall, frames / wall, used, frames};
}

// The idle editor paced by its 15 ms tick against the reference scene's CPU per frame at the editor's measured
// frame rate: rounds of 2 s each way.
void IdleEditorCpu(benchmark::State& state) {
  Editor editor({1920, 1080});
  Reference reference({1920, 1080});
  std::vector<double> editor_cores, reference_cores, editor_rates;
  for (auto _ : state) {
    for (int round = 0; round < 3; ++round) {
      const Paced idle = paced_frames(editor, 2.0);
      editor_cores.push_back(idle.cores);
      editor_rates.push_back(idle.rate);
      const Round r = time_round([&] { reference.frame(); }, [&] { reference.drain(); }, kFramesPerRound);
      reference_cores.push_back(r.cpu_ms * 1e-3 * idle.rate);
    }
  }
  state.counters["editor_cores"] = median(editor_cores);
  state.counters["editor_fps"] = median(editor_rates);
  state.counters["reference_cores_at_editor_rate"] = median(reference_cores);
  state.counters["editor_over_reference"] = median(editor_cores) / median(reference_cores);
  load_counter(state);
}
BENCHMARK(IdleEditorCpu)->Unit(benchmark::kMillisecond)->Iterations(1);

// The video frames in an MP4 file, counted by ffprobe; 0 when it cannot tell.
int video_frames(const std::filesystem::path& file) {
  const std::string command = "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                              "stream=nb_read_frames -of csv=p=0 '" +
                              file.string() + "'";
  FILE* out = popen(command.c_str(), "r");
  int frames = 0;
  if (out != nullptr) {
    if (std::fscanf(out, "%d", &frames) != 1) {
      frames = 0;
    }
    pclose(out);
  }
  return frames;
}

// Recording 1080p30 through the editor's own path (the recording pop-up's default "Full HD" profile on the
// editor pipe) for 10 s of the paced editor: the CPU it adds over the same editor idle for 10 s, against the CPU
// of the ffmpeg command encoding as many 1080p frames with x264 veryfast (its test source drawn by ffmpeg too).
void RecordingFullHdCpu(benchmark::State& state) {
  constexpr double kSeconds = 10.0;
  Editor editor({1920, 1080});
  const auto file = std::filesystem::temp_directory_path() / ("kelvo-bench-rec-" + std::to_string(getpid()) + ".mp4");
  const kelvo::CreateStreamerPopUp profile(nullptr, true);
  kelvo::IAppService& service = *editor.app().get_controller().get_ui_context().get_app_service();
  const auto pipe = service.get_backend().get_editor_objects().pipe->get_component<engine::PipeComponent>();
  for (auto _ : state) {
    const Paced idle = paced_frames(editor, kSeconds);
    if (!service.action_tasks().modification().create_file_sink(pipe, file.string(), profile.video(), profile.audio(),
                                                                true)) {
      state.SkipWithError("the recording did not start");
      return;
    }
    const Paced recording = paced_frames(editor, kSeconds);
    // The stop and the encoder's last frames count too: paced frames until the recorder is done, against the
    // idle editor over the same time.
    const double tail_cpu = cpu_seconds();
    service.action_tasks().presentation().stop_recording();
    const Paced tail = paced_frames(editor, 2.0);
    editor.drain();
    const double tail_used = cpu_seconds() - tail_cpu;
    // The editor draws fewer frames while it records, so its idle cost is taken per frame, not per second.
    const double idle_per_frame = idle.cpu_seconds / idle.frames;
    const double added = recording.cpu_seconds + tail_used - idle_per_frame * (recording.frames + tail.frames);
    const int frames = video_frames(file);
    const double child = cpu_seconds(RUSAGE_CHILDREN);
    const std::string command = "ffmpeg -v error -nostdin -f lavfi -i testsrc2=size=1920x1080:rate=30 -frames:v " +
                                std::to_string(frames) + " -c:v libx264 -preset veryfast -f null -";
    const int code = std::system(command.c_str());
    const double ffmpeg = cpu_seconds(RUSAGE_CHILDREN) - child;
    state.counters["editor_idle_cores"] = idle.cores;
    state.counters["editor_recording_cores"] = recording.cores;
    state.counters["recording_added_cpu_s"] = added;
    state.counters["editor_idle_fps"] = idle.rate;
    state.counters["editor_recording_fps"] = recording.rate;
    state.counters["recorded_frames"] = frames;
    state.counters["ffmpeg_cpu_s"] = ffmpeg;
    state.counters["ffmpeg_exit"] = code;
    state.counters["added_over_ffmpeg"] = ffmpeg > 0 ? added / ffmpeg : 0;
    // The bound from below: the idle cost taken per second instead (as if the editor's frames cost nothing).
    const double added_by_time =
        recording.cpu_seconds + tail_used - idle.cores * (recording.frames / recording.rate + tail.frames / tail.rate);
    state.counters["added_by_time_over_ffmpeg"] = ffmpeg > 0 ? added_by_time / ffmpeg : 0;
  }
  std::filesystem::remove(file);
  load_counter(state);
}
BENCHMARK(RecordingFullHdCpu)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
