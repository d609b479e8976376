#pragma once
// The application service over the real back end (renderer on lavapipe, engine, media registry) with the editor
// objects in the scene, a user-interface base that records what the tasks ask of it over a real pop-up queue, a
// window that records full screen, and a scripted file chooser.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../workspace/log_sink.h"
#include "app/services/app_service_impl.h"
#include "app/workspace/model/app_backend.h"
#include "platform/dialogs/scripted_chooser.h"

namespace service_test {

using namespace ostrel;
using namespace ostrel::kelvo;
namespace fs = std::filesystem;

// A pop-up that draws nothing, made by the base's makers.
class TitledPopUp final : public IPopUp {
public:
  explicit TitledPopUp(std::string title) : IPopUp(std::move(title), true) {}

protected:
  void exec_code() override {}
};

class RecordingBase final : public IContextBase {
public:
  struct Made {
    std::string what;
    std::shared_ptr<engine::PipeComponent> pipe;
    bool start = false;
    std::optional<RecordingSetup> setup; // of a recording pop-up
  };

  explicit RecordingBase(std::shared_ptr<IAppService> service);

  PopupContext& popup_context() override { return popups; }
  LayoutManager& layout_manager() override { return layouts; }
  const TaskPopups& task_popups() override { return makers; }
  void enter_presentation_mode() override { calls.push_back("enter mode"); }
  void leave_presentation_mode() override { calls.push_back("leave mode"); }
  void enter_presentation_layout() override { calls.push_back("enter layout"); }
  void leave_presentation_layout() override { calls.push_back("leave layout"); }

  PopupContext popups;
  LayoutManager layouts;
  TaskPopups makers;
  std::vector<Made> made;
  std::vector<std::string> calls;
};

// Boxes the workspace shows, kept for the test to read.
class BoxesUi final : public ui::IService {
public:
  void show_input_box(const InputBoxInfo&, std::function<void(std::vector<std::string>)>) override {}
  void enter_presentation_layout() override {}
  void leave_presentation_layout() override {}
  void show_notification(const NotificationInfo& info, std::function<void(bool)>) override {
    messages.push_back(info.message);
  }
  void select_file(const ui::FileSelectCreateInfo&) override {}
  void save_widgets(std::string_view folder) override { fs::create_directories(folder); }
  void load_widgets(std::string_view) override {}
  std::vector<std::string> messages;
};

class RecordingWindow final : public ui_context::InputHandler {
public:
  void set_input_callbacks(const backend::SurfaceInputcallbacks&) override {}
  bool is_full_screen() override { return full_screen; }
  void set_full_screen(bool on) override {
    full_screen = on;
    ++switches;
  }
  bool full_screen = false;
  int switches = 0;
};

class ServiceTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // A fresh folder under the system's temporary folder, removed at tear-down.
  // The editor started again over the same renderer: a new engine, back end, service and base, the editor
  // objects in the scene.
  void restart();
  const fs::path& temp_dir();
  engine::Scene& scene() { return engine->scene(); }
  std::shared_ptr<engine::PipeComponent> editor_pipe() const;
  std::vector<std::string> root_names() const;
  ui::IActionTasks& tasks() { return service->action_tasks(); }

  workspace_test::ProcessLog log;
  std::unique_ptr<EngineController> engine;
  std::unique_ptr<AppBackend> app;
  std::shared_ptr<RecordingWindow> window = std::make_shared<RecordingWindow>();
  std::shared_ptr<platform::dialogs::ScriptedChooser> chooser = std::make_shared<platform::dialogs::ScriptedChooser>();
  std::shared_ptr<AppServiceImpl> service;
  std::shared_ptr<RecordingBase> base;

private:
  void start_editor();

  fs::path temp_;
};

} // namespace service_test
