// The editor's frame under load (needs an X display): all eight standard widgets open at 1280 x 720 over a
// 10,000-object scene and, in the same run, a 100-object one (the scene graph fully expanded), with 500 textures in
// the assets widget. Three figures: the whole frame and, interleaved with it, the same frame with every widget
// hidden (the scene's rendering on the software rasteriser, the reference); and the user interface alone, its
// ImGui build and draw lists without the 3D scene or any GPU work. Each gives the median and the 99th percentile
// of its single frames.
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <imgui.h>

#include "app/application.h"
#include "app/contexts/im_context_base.h"
#include "app/widgets/assets_ui.h"
#include "app/widgets/scene_graph.h"
#include "platform/window/x11_window.h"
#include "support/x11_user.h"

namespace {

using namespace ostrel;
using Clock = std::chrono::steady_clock;

constexpr int kGroupSize = 100; // a group head and 99 children
constexpr int kTextures = 500;
constexpr std::size_t kStandardWidgets = 8;
constexpr int kFrames = 200;
constexpr std::uint8_t kTexturesCategory = 1;

struct ProgramFolder {
  ProgramFolder() { std::filesystem::current_path(KELVO_BENCH_BIN_DIR); }
};

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void report(benchmark::State& state, std::vector<double>& times) {
  std::sort(times.begin(), times.end());
  state.counters["frames"] = static_cast<double>(times.size());
  state.counters["median_ms"] = times[times.size() / 2];
  state.counters["p99_ms"] = times[std::min(times.size() - 1, times.size() * 99 / 100)];
  state.counters["max_ms"] = times.back();
}

// The editor brought up at 1280 x 720 with the load in place, every widget open, settled; null after a skip.
class LoadedEditor {
public:
  // `objects` in groups of 100, the scene graph fully expanded.
  LoadedEditor(benchmark::State& state, int objects) {
    static ProgramFolder folder;
    app_ = std::make_unique<kelvo::Application>(std::nullopt);
    engine().update();
    const ::Window window =
        static_cast<platform::X11Window*>(app_->get_surface().screen->get_surface()->native_window())->xid();
    XResizeWindow(user_.display(), window, 1280, 720);
    XSync(user_.display(), False);

    kelvo::AppBackend& backend = app_->get_controller().get_backend();
    engine::Scene& scene = backend.get_scene_model().get_scene();
    const int groups = objects / kGroupSize;
    for (int g = 0; g < groups; ++g) {
      auto group = scene.create_obj_named("Group " + std::to_string(g));
      scene.add_obj(group, nullptr);
      for (int c = 1; c < kGroupSize; ++c) {
        scene.add_obj(scene.create_obj_named("Object " + std::to_string(g) + "." + std::to_string(c)), group);
      }
    }
    backend::TextureDesc desc;
    desc.meta = utils::ImageMetaData({4, 4}, utils::pixel::rgba8, {});
    auto& textures = backend.get_assets_manager().get_texture_store();
    for (int i = 0; i < kTextures; ++i) {
      textures.create_texture("Texture " + std::to_string(i), desc);
    }

    const auto all = base().layout_manager().get_widgets();
    if (all.size() != kStandardWidgets) {
      state.SkipWithError(("expected eight standard widgets, found " + std::to_string(all.size())).c_str());
      app_.reset();
      return;
    }
    for (const auto& widget : all) {
      widget->set_visible(true);
      if (auto* graph = dynamic_cast<kelvo::GraphWidget*>(widget.get())) {
        graph->tree().expand_all();
        graph_ = graph;
      }
      if (auto* assets = dynamic_cast<kelvo::AssetsUI*>(widget.get())) {
        assets->set_category(kTexturesCategory);
      }
    }
    for (int i = 0; i < 60; ++i) { // the resize, the first pipelines, the layout, the refill timers
      engine().update();
    }
    if (!graph_ || graph_->tree().visible_rows() < static_cast<std::size_t>(groups * kGroupSize)) {
      state.SkipWithError("the scene graph does not show the whole scene");
      app_.reset();
    }
  }

  explicit operator bool() const { return app_ != nullptr; }
  kelvo::EngineController& engine() { return app_->get_engine(); }
  kelvo::ImContextBase& base() { return app_->get_controller().get_ui_context().get_base(); }
  std::size_t graph_rows() const { return graph_ ? graph_->tree().visible_rows() : 0; }

private:
  window_test::User user_;
  std::unique_ptr<kelvo::Application> app_;
  kelvo::GraphWidget* graph_ = nullptr;
};

void set_widgets_visible(LoadedEditor& editor, bool visible) {
  for (const auto& widget : editor.base().layout_manager().get_widgets()) {
    widget->set_visible(visible);
  }
}

// Whole engine frames, the widgets shown and hidden in turn: blocks of 25 frames each way (after 5 frames
// that settle the change), so that a machine's load weighs on both alike. The shown frames are the figure,
// the hidden ones the reference.
void EditorFrameAgainstWidgetsHidden(benchmark::State& state) {
  constexpr int kBlock = 25;
  constexpr int kSettle = 5;
  LoadedEditor editor(state, static_cast<int>(state.range(0)));
  if (!editor) {
    return;
  }
  std::vector<double> shown;
  std::vector<double> hidden;
  for (auto _ : state) {
    shown.clear();
    hidden.clear();
    for (int block = 0; block < 2 * kFrames / kBlock; ++block) {
      const bool visible = block % 2 == 0;
      set_widgets_visible(editor, visible);
      for (int i = 0; i < kSettle; ++i) {
        editor.engine().update();
      }
      for (int i = 0; i < kBlock; ++i) {
        const auto start = Clock::now();
        editor.engine().update();
        (visible ? shown : hidden).push_back(ms_since(start));
      }
    }
  }
  report(state, shown);
  std::sort(hidden.begin(), hidden.end());
  state.counters["hidden_median_ms"] = hidden[hidden.size() / 2];
  state.counters["hidden_p99_ms"] = hidden[std::min(hidden.size() - 1, hidden.size() * 99 / 100)];
  state.counters["scene_graph_rows"] = static_cast<double>(editor.graph_rows());
}

// The same user interface built by hand in the editor's ImGui context: NewFrame, the editor's draw, Render
// (the draw lists), and nothing of the renderer.
void UserInterfaceAlone(benchmark::State& state) {
  LoadedEditor editor(state, 10000);
  if (!editor) {
    return;
  }
  ImGuiIO& io = ImGui::GetIO();
  std::vector<double> times;
  double vertices = 0;
  for (auto _ : state) {
    times.clear();
    for (int i = 0; i < kFrames; ++i) {
      io.DisplaySize = ImVec2(1280, 720);
      io.DeltaTime = 1.0f / 60.0f;
      const auto start = Clock::now();
      ImGui::NewFrame();
      editor.base().draw();
      ImGui::Render();
      times.push_back(ms_since(start));
      vertices = static_cast<double>(ImGui::GetDrawData()->TotalVtxCount);
    }
  }
  report(state, times);
  state.counters["vertices"] = vertices;
  state.counters["scene_graph_rows"] = static_cast<double>(editor.graph_rows());
}

BENCHMARK(EditorFrameAgainstWidgetsHidden)
    ->Name("EditorFrame/eight_widgets_1280x720/against_widgets_hidden/objects")
    ->Arg(100)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(UserInterfaceAlone)
    ->Name("UserInterface/imgui_build_and_draw_lists_1280x720")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace
