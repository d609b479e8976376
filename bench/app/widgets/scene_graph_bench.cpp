// The scene graph's frame over a 10,000-object scene with every node open, against an empty ImGui frame in the
// same run. Each benchmark reports the median and the 99th percentile of its single frames in milliseconds.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <imgui.h>

#include "app/widgets/scene_graph.h"
#include "engine/scene.h"

namespace {

using namespace ostrel;

// Times complete ImGui frames on the CPU, with no window or renderer behind them. HeadlessImGui
// owns the context and wraps a body in one fixed-size window; run_frames() calls it once per
// iteration and turns the single times into percentiles. The empty body gives the baseline, and
// the scene tree is drawn through the same path. The tree is expanded and drawn once before
// timing, so its row count can be checked first.
class HeadlessImGui {
public:
  HeadlessImGui() {
    context_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1920, 1080);
    io.DeltaTime = 1.0F / 60.0F;
    // Without a settings file, no window state is read from or written to disk between runs.
    io.IniFilename = nullptr;
    unsigned char* pixels = nullptr;
    int w = 0;
    int h = 0;
    // NewFrame needs a built font atlas, and there is no renderer backend to build it; this call
    // does so, and the pixels are left unused.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }
  ~HeadlessImGui() { ImGui::DestroyContext(context_); }
  HeadlessImGui(const HeadlessImGui&) = delete;
  HeadlessImGui& operator=(const HeadlessImGui&) = delete;

  // One frame with a 540 x 1000 window drawing `body`.
  void frame(const std::function<void()>& body) {
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(540, 1000));
    ImGui::Begin("SceneGraph");
    body();
    ImGui::End();
    ImGui::Render();
  }

private:
  ImGuiContext* context_ = nullptr;
};

// Times each frame; reports the median and p99 as counters.
void run_frames(benchmark::State& state, HeadlessImGui& ui, const std::function<void()>& body) {
  std::vector<double> frames;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    ui.frame(body);
    frames.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(frames.begin(), frames.end());
  // Needs at least one timed frame. With 200 sorted frames the median is entry 100, the upper of
  // the middle two, and p99 is entry 198.
  state.counters["median_ms"] = frames[frames.size() / 2];
  state.counters["p99_ms"] = frames[std::min(frames.size() - 1, frames.size() * 99 / 100)];
}

// 100 groups of 99 children each: 10,000 objects.
std::vector<std::shared_ptr<engine::IGameObject>> fill(engine::Scene& scene) {
  std::vector<std::shared_ptr<engine::IGameObject>> groups;
  for (int g = 0; g < 100; ++g) {
    auto group = scene.create_obj_named("Group " + std::to_string(g));
    // The group joins the scene before its children name it as their parent.
    scene.add_obj(group, nullptr);
    for (int c = 0; c < 99; ++c) {
      scene.add_obj(scene.create_obj_named("Object " + std::to_string(g) + "." + std::to_string(c)), group);
    }
    groups.push_back(group);
  }
  return groups;
}

void BM_EmptyFrame(benchmark::State& state) {
  HeadlessImGui ui;
  run_frames(state, ui, [] {});
}

void BM_SceneGraphExpanded10k(benchmark::State& state) {
  HeadlessImGui ui;
  engine::Scene scene([] {});
  const auto groups = fill(scene);
  std::shared_ptr<engine::IGameObject> selected = groups[50];
  kelvo::SceneTree tree;
  // Both callbacks hold `selected` by reference, so it must outlive every draw.
  const kelvo::SceneTree::Selection selection{[&] { return selected; },
                                              [&](const std::shared_ptr<engine::IGameObject>& o) { selected = o; }};
  tree.expand_all();
  ui.frame([&] { tree.draw(scene, selection); });
  // 100 groups plus 9,900 children make 10,000 rows; fewer would mean closed nodes and a time that
  // looks too good.
  if (tree.visible_rows() != 10000) {
    state.SkipWithError("tree not fully expanded");
    return;
  }
  run_frames(state, ui, [&] { tree.draw(scene, selection); });
  state.counters["rows"] = static_cast<double>(tree.visible_rows());
}

// The minimum time sets how many frames are collected, which gives the 99th percentile enough
// samples.
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_SceneGraphExpanded10k)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace
