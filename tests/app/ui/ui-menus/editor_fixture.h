#pragma once
// The real back end (renderer on lavapipe, engine, media registry) behind the real application service, with the
// workspace tasks and creation pop-ups of the editor, a user-interface base over a real pop-up queue and layout
// manager, the real user-interface service for the back end's boxes, a scripted file chooser, and a headless ImGui
// frame that runs the widgets, the pop-up step (draining the mailbox first) and the menu bar.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/main_menu_set.h"
#include "app/services/app_service_impl.h"
#include "app/services/ui_service.h"
#include "app/workspace/model/app_backend.h"
#include "platform/dialogs/scripted_chooser.h"
#include "tests/app/ui/popups/imgui_harness.h"
#include "tests/app/workspace/log_sink.h"

namespace menus_test {

using namespace ostrel;
using namespace ostrel::kelvo;
namespace fs = std::filesystem;

class EditorBase final : public IContextBase {
public:
  explicit EditorBase(std::shared_ptr<IAppService> service);

  PopupContext& popup_context() override { return popups; }
  LayoutManager& layout_manager() override { return layouts; }
  const TaskPopups& task_popups() override { return makers; }
  void enter_presentation_mode() override {}
  void leave_presentation_mode() override {}
  void enter_presentation_layout() override {}
  void leave_presentation_layout() override {}

  PopupContext popups;
  LayoutManager layouts;
  TaskPopups makers;
};

class EditorTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // A fresh folder under the system's temporary folder, removed at tear-down.
  const fs::path& temp_dir();
  std::vector<std::string> root_names() const;
  std::shared_ptr<engine::IGameObject> root_named(const std::string& name) const;

  // One editor frame: answers posted so far, the widgets, the pop-up step, the menu bar.
  void frame();
  test::ImGuiHarness::Body body() {
    return [this] { frame(); };
  }
  // Runs frames until the chooser has been asked `runs` times in all and that many answers have run on the
  // user-interface thread (the mailbox carries nothing else in these tests).
  void answer_dialog(std::size_t runs);
  // Frames until no model is being read (each a small file, read off the frame as the editor reads it).
  void wait_for_imports();
  // Frames until the pop-up titled `title` is the front one (false after many frames).
  bool front_is(const std::string& title);
  // Clicks the text field `label` of `window` and types `text` into it.
  void type_into(const std::string& window, const std::string& label, const std::string& text);
  // Clicks, then lets what the click opened lay itself out (an auto-sized window draws from its second frame).
  void click(const std::string& window, const std::string& label) {
    ui->click_label(window, label, body());
    ui->frames(2, body());
  }

  workspace_test::ProcessLog log;
  std::unique_ptr<EngineController> engine;
  std::unique_ptr<AppBackend> app;
  std::shared_ptr<platform::dialogs::ScriptedChooser> chooser = std::make_shared<platform::dialogs::ScriptedChooser>();
  std::shared_ptr<AppServiceImpl> service;
  std::shared_ptr<EditorBase> base;
  std::unique_ptr<ui::UIService> ui_service;
  std::unique_ptr<MainMenuSet> menus;
  std::unique_ptr<test::ImGuiHarness> ui;
  std::size_t answers_run = 0;

private:
  fs::path temp_;
};

} // namespace menus_test
