// The editor's frame against the renderer's reference scene (one camera, offscreen), side by side in one
// process (needs an X display): rounds of frames alternate between the two, so a loaded machine weighs on both
// alike. The editor shows its default workspace in a 1280 x 720 window; its output (the screen the Screen
// Display shows) is 1280 x 720 or 1920 x 1080, the reference scene is drawn at the same size. The breakdown
// rounds take one part of the editor's frame away at a time (a camera drawn at 2 x 2, the widgets hidden), so
// what each part costs is the difference to the whole frame of the same round.
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/application.h"
#include "app/im_context_base.h"
#include "backend/device/device_dx11.h"
#include "backend/device/logger.h"
#include "backend/graph/backend.h"
#include "backend/graph/render_system_impl.h"
#include "backend/graph/renderer_impl.h"
#include "engine/camera_component.h"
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

double cpu_seconds() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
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

// The idle editor paced by its 15 ms tick, as its main loop runs it, against the reference scene's CPU per
// frame at the editor's measured frame rate: rounds of 2 s each way.
void IdleEditorCpu(benchmark::State& state) {
  Editor editor({1920, 1080});
  Reference reference({1920, 1080});
  std::vector<double> editor_cores, reference_cores;
  for (auto _ : state) {
    for (int round = 0; round < 3; ++round) {
      const double cpu = cpu_seconds();
      const auto start = Clock::now();
      int frames = 0;
      auto tick = start;
      while (Clock::now() - start < std::chrono::seconds(2)) {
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
      editor_cores.push_back((cpu_seconds() - cpu) / wall);
      const double rate = frames / wall;
      const Round r = time_round([&] { reference.frame(); }, [&] { reference.drain(); }, kFramesPerRound);
      reference_cores.push_back(r.cpu_ms * 1e-3 * rate);
    }
  }
  state.counters["editor_cores"] = median(editor_cores);
  state.counters["reference_cores_at_editor_rate"] = median(reference_cores);
  state.counters["editor_over_reference"] = median(editor_cores) / median(reference_cores);
  load_counter(state);
}
BENCHMARK(IdleEditorCpu)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
