#pragma once
// What the camera-move tests share: an application service that records file-dialog requests and keeps their
// answers for the test to send, a scene with real camera objects, an injected engine clock and frame time, and a
// drawn frame of the widget with the pop-up queue and the mailbox run as the editor runs them.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <imgui.h>

#include "app/ui/popup.h"
#include "app/widgets/camera_move_widget.h"
#include "engine/camera_component.h"
#include "engine/engine_clock.h"
#include "engine/frame_time.h"
#include "engine/scene.h"
#include "engine/translation_component.h"
#include "tests/app/ui/popups/imgui_harness.h"
#include "tests/engine/fake_renderer.h"

namespace ostrel::kelvo::test_cam {

class FakeProfile : public ui::IUserProfile {
public:
  std::optional<std::string> get_user_name() override { return name; }
  std::optional<std::string> name = std::string("presenter");
};

class FakeAppService : public IAppService {
public:
  AppBackend& get_backend() override { throw std::logic_error("no back end in this test"); }
  std::filesystem::path get_default_dir() override { return default_dir; }
  void set_default_dir(const std::filesystem::path& folder) override { default_dir = folder; }
  ui::IWorkspace& workspace_tasks() override { throw std::logic_error("no workspace tasks in this test"); }
  std::optional<std::filesystem::path> get_workspace_paths() override { return tool_ui; }
  ui::IActionTasks& action_tasks() override { throw std::logic_error("no action tasks in this test"); }
  ui::IUserProfile& user_profile() override { return profile; }
  bool select_file(const ui::FileSelectCreateInfo& request,
                   const std::function<void(ui::FileRetInfo&&)>& on_chosen) override {
    requests.push_back(request);
    answer = on_chosen;
    return true;
  }
  bool is_full_screen() override { return false; }
  void set_presentation_mode(bool) override {}

  std::filesystem::path default_dir = "/tmp";
  std::optional<std::filesystem::path> tool_ui;
  FakeProfile profile;
  std::vector<ui::FileSelectCreateInfo> requests;
  std::function<void(ui::FileRetInfo&&)> answer;
};

// The engine's clock and frame time under the test's hand; both put back at the end.
struct TestClock {
  TestClock() {
    engine::set_clock([this] { return now_ns; });
    set_frame_ms(100.0);
  }
  ~TestClock() { engine::set_clock({}); }
  // The engine frame time (current minus previous stamp) becomes `ms`.
  static void set_frame_ms(double ms) {
    engine::set_frame_time(0.0);
    engine::set_frame_time(ms);
  }
  void advance_ms(double ms) { now_ns += static_cast<std::int64_t>(ms * 1e6); }
  std::int64_t now_ns = 1'000'000'000;
};

// A camera object as the editor makes one: a camera and a transform.
inline std::shared_ptr<engine::IGameObject> add_camera(engine::Scene& scene, const std::string& name) {
  auto object = scene.create_obj_named(name);
  object->add_component(std::make_shared<engine::CameraComponent>(640, 480));
  object->add_component(std::make_shared<engine::TranslationComponent>());
  scene.add_obj(object, nullptr);
  return object;
}

inline engine::TranslationComponent& transform_of(const std::shared_ptr<engine::IGameObject>& object) {
  return *object->find_component<engine::TranslationComponent>();
}

struct WidgetFixture {
  WidgetFixture() {
    widget->set_popup_context(&popups);
    widget->set_app_service(service);
    widget->set_scene_source([this] { return &scene; });
    widget->set_key_sender([this](std::uint16_t key) { keys.push_back(key); });
    widget->set_title_bar(false);
    widget->set_rect(WindowRect{0, 0, 420, 640});
  }

  // One editor frame: the widget, the front pop-up, the mailbox; then 100 ms pass.
  void frame() { ui.frame(body()); }
  void frames(int count) {
    for (int i = 0; i < count; ++i) {
      frame();
    }
  }
  ostrel::test::ImGuiHarness::Body body() {
    return [this] {
      widget->run();
      popups.run();
      popups.mailbox().drain();
      clock.advance_ms(100);
    };
  }
  void click(const std::string& window, const std::string& label) { ui.click_label(window, label, body()); }
  // Frames until the remote being made or ended (on a worker of its own) is settled; a safety net of a minute.
  void settle_remote() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    frame();
    while ((widget->connecting() || widget->disconnecting()) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      frame();
    }
  }

  // Items inside the widget's "item view" region and its tabs carry the ids pushed around them; `path` lists
  // them from the window down (labels, and the numbers of PushID rows).
  using IdPart = std::variant<std::string, int>;
  static ImGuiWindow* window_named(const std::string& prefix) {
    for (ImGuiWindow* window : GImGui->Windows) {
      if (std::string(window->Name).rfind(prefix, 0) == 0 && window->Active) {
        return window;
      }
    }
    return nullptr;
  }
  ImVec2 find_path(const std::string& window, const std::vector<IdPart>& path) {
    frame();
    ImGuiWindow* holder = window_named(window);
    if (holder == nullptr) {
      throw std::runtime_error("no window " + window);
    }
    ImGuiID id = holder->ID;
    for (const IdPart& part : path) {
      if (const auto* label = std::get_if<std::string>(&part)) {
        id = ImHashStr(label->c_str(), 0, id);
      } else {
        const int n = std::get<int>(part);
        id = ImHashData(&n, sizeof(n), id);
      }
    }
    const ImRect area = holder->Rect();
    for (float y = area.Min.y + 1; y < area.Max.y; y += 3) {
      for (float x = area.Min.x + 2; x < area.Max.x; x += 4) {
        ui.io().MousePos = ImVec2(x, y);
        frame();
        if (GImGui->HoveredId == id) {
          return ui.io().MousePos;
        }
      }
    }
    throw std::runtime_error("no item at that id path in " + window);
  }
  // An item of the "Jump Positions" or "Slow Motion" tab.
  void click_in_tab(const std::string& tab, std::vector<IdPart> path) {
    path.insert(path.begin(), {std::string("##Tabs"), tab});
    ui.click(find_path("Camera Move Widget/item view", path), body());
  }

  ostrel::test::FakeBackendScope backend{false};
  TestClock clock;
  ostrel::test::ImGuiHarness ui{ImVec2(1024, 768)};
  engine::Scene scene{{}};
  std::shared_ptr<FakeAppService> service = std::make_shared<FakeAppService>();
  PopupContext popups{service};
  std::shared_ptr<CameraMove2Widget> widget = std::make_shared<CameraMove2Widget>("Camera Move Widget");
  std::vector<std::uint16_t> keys;
};

} // namespace ostrel::kelvo::test_cam
