// The editor as it runs (needs an X display): start-up to the first presented frame, the editor's frame with
// the default scene at 1280 x 720 (median and 99th percentile over 1,000 frames) against the same frame with
// every widget hidden (the scene's rendering alone), and the frames from a click on the cube to its selection.
#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <glm/glm.hpp>
#include <imgui.h>
#include <imgui_internal.h>

#include "app/application.h"
#include "app/contexts/im_context_base.h"
#include "backend/passes/camera_transforms.h"
#include "engine/camera_component.h"
#include "engine/record_lookup.h"
#include "engine/screen_component.h"
#include "engine/translation_component.h"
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

// Where the default scene's cube is drawn in the window: its centre projected by the editor camera (the
// renderer's own view and projection) into the picture the Screen Display last drew of the editor's screen.
std::optional<std::array<int, 2>> cube_in_window(kelvo::Application& app) {
  auto& backend = app.get_controller().get_backend();
  const auto editor = backend.get_editor_objects();
  const auto cube = backend.get_scene_model().get_scene().find_obj("Cube");
  ImGuiWindow* display = ImGui::FindWindowByName("Screen Display");
  if (!cube || !editor.camera || !editor.screen || display == nullptr) {
    return std::nullopt;
  }
  const auto texture = editor.screen->get_component<engine::ScreenComponent>()->get_texture();
  const auto id = reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(texture ? texture->id : 0));
  std::optional<ImRect> picture;
  for (const ImDrawCmd& cmd : display->DrawList->CmdBuffer) {
    if (cmd.TextureId == id && cmd.ElemCount > 0) {
      picture = ImRect(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
      for (unsigned i = 0; i < cmd.ElemCount; ++i) {
        picture->Add(display->DrawList->VtxBuffer[display->DrawList->IdxBuffer[cmd.IdxOffset + i]].pos);
      }
    }
  }
  if (!picture) {
    return std::nullopt;
  }
  const auto& camera =
      engine::record_of(engine::current_renderer().camera_service(),
                        editor.camera->get_component<engine::CameraComponent>()->get_handle(), "Camera");
  const glm::vec4 clip = backend::camera_projection(camera) * backend::compute_camera_view(camera) *
                         glm::vec4(cube->get_component<engine::TranslationComponent>()->translate, 1.0F);
  const float x = clip.x / clip.w * 0.5F + 0.5F;
  const float y = 0.5F - clip.y / clip.w * 0.5F; // the picture's rows run down, clip space's y up
  return std::array<int, 2>{static_cast<int>(picture->Min.x + x * picture->GetWidth()),
                            static_cast<int>(picture->Min.y + y * picture->GetHeight())};
}

// A right click on the cube in the screen display, sent to the window; frames until the back end holds it.
void ClickToSelection(benchmark::State& state) {
  auto app = bring_up();
  window_test::User user;
  for (int i = 0; i < 30; ++i) {
    app->get_engine().update();
  }
  const ::Window w = xid(*app);
  const auto at = cube_in_window(*app);
  if (!at) {
    state.SkipWithError("no cube drawn in the Screen Display");
    return;
  }
  const auto [cx, cy] = *at;
  double frames = 0;
  std::vector<double> click_ms, frame_ms;
  for (auto _ : state) {
    app->get_controller().get_backend().select_object(nullptr);
    for (int i = 0; i < 5; ++i) { // frames without a click, for the frame time of this run
      const auto start = Clock::now();
      app->get_engine().update();
      frame_ms.push_back(ms_since(start));
    }
    user.send_motion(w, cx, cy);
    app->get_engine().update();
    user.send_button(w, 3, true, cx, cy);
    const auto clicked = Clock::now();
    int n = 0;
    while (!app->get_controller().get_backend().get_selected_object() && n < 100) {
      app->get_engine().update();
      ++n;
    }
    click_ms.push_back(ms_since(clicked));
    user.send_button(w, 3, false, cx, cy);
    app->get_engine().update();
    frames = n;
  }
  std::sort(click_ms.begin(), click_ms.end());
  std::sort(frame_ms.begin(), frame_ms.end());
  state.counters["click_x"] = cx;
  state.counters["click_y"] = cy;
  state.counters["frames_to_selection"] = frames;
  state.counters["click_ms"] = click_ms[click_ms.size() / 2];
  state.counters["frame_ms"] = frame_ms[frame_ms.size() / 2];
  // The target: the selection shows within two frames' time.
  state.counters["click_over_two_frames"] = click_ms[click_ms.size() / 2] / (2 * frame_ms[frame_ms.size() / 2]);
}
BENCHMARK(ClickToSelection)->Iterations(5);

} // namespace
