// The application controller over the real back end and the main window's pipe, with a window service that
// records what it is given: the close request asks first and only "Yes" ends the main loop, a start workspace
// that does not exist loads nothing, and the controller tears down before the window service goes. The user
// interface is drawn in the ImGui pass's own context, headless.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/app_controller.h"
#include "app/app_service_impl.h"
#include "app/im_context_base.h"
#include "app/primary_surface_context.h"
#include "backend/graph/backend.h"
#include "tests/app/app_log_capture.h"

namespace {

using namespace ostrel;
using namespace ostrel::kelvo;

class RecordingWindowService final : public IWindowService {
public:
  explicit RecordingWindowService(backend::TransformPipe* pipe) : pipe_(pipe) {}
  void set_window_callbacks(const WindowCallbacks& callbacks) override { window = callbacks; }
  void set_input_callbacks(const backend::SurfaceInputcallbacks& callbacks) override { input = callbacks; }
  utils::ImgSize window_size() override { return {800, 600}; }
  backend::TransformPipe* input_handler() override { return pipe_; }
  bool is_full_screen() override { return false; }
  void set_full_screen(bool) override {}

  WindowCallbacks window;
  backend::SurfaceInputcallbacks input;

private:
  backend::TransformPipe* pipe_;
};

class AppControllerTest : public ::testing::Test {
protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    previous_folder = std::filesystem::current_path();
    std::filesystem::current_path(KELVO_TEST_BIN_DIR);
    std::unique_ptr<backend::Backend> created = backend::create_backend();
    backend::Backend& made = *created;
    backend::set_backend(std::move(created));
    surface = std::make_unique<PrimarySurfaceContext>(made);
    window = std::make_shared<RecordingWindowService>(surface->pipe);
  }
  void TearDown() override {
    controller.reset();
    window.reset();
    surface.reset();
    backend::reset_backend();
    std::filesystem::current_path(previous_folder);
  }

  void make_controller(std::optional<std::filesystem::path> workspace) {
    UIContext::Parts parts;
    parts.program_folder = KELVO_TEST_BIN_DIR;
    controller = std::make_unique<AppController>(window, workspace, std::move(parts));
  }
  ImContextBase& base() { return controller->get_ui_context().get_base(); }

  // One user-interface frame, headless, in the ImGui pass's context.
  void frame() {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(800, 600);
    io.DeltaTime = 1.0F / 60.0F;
    ImGui::NewFrame();
    base().draw();
    ImGui::Render();
  }
  // Moves the pointer over the button `label` of the pop-up `title` and clicks it.
  void click(const char* title, const char* label) {
    frame();
    ImGuiWindow* popup = ImGui::FindWindowByName(title);
    ASSERT_NE(popup, nullptr) << title;
    const ImGuiID id = popup->GetID(label);
    ImGuiIO& io = ImGui::GetIO();
    for (float y = popup->Pos.y + 1; y < popup->Pos.y + popup->Size.y; y += 3) {
      for (float x = popup->Pos.x + 2; x < popup->Pos.x + popup->Size.x; x += 4) {
        io.MousePos = ImVec2(x, y);
        frame();
        if (GImGui->HoveredId == id) {
          io.MouseDown[0] = true;
          frame();
          io.MouseDown[0] = false;
          frame();
          return;
        }
      }
    }
    FAIL() << "no " << label << " in " << title;
  }

  app_test::AppLogCapture log;
  std::filesystem::path previous_folder;
  std::unique_ptr<PrimarySurfaceContext> surface;
  std::shared_ptr<RecordingWindowService> window;
  std::unique_ptr<AppController> controller;
};

TEST_F(AppControllerTest, TheCloseButtonAsksAndOnlyYesEndsTheMainLoop) {
  make_controller(std::nullopt);
  ASSERT_TRUE(window->window.on_close);
  ASSERT_TRUE(window->input.on_key); // the user interface's input forwarding is on the window
  frame();

  window->window.on_close();
  EXPECT_EQ(base().popup_context().front_title(), "Application Close");
  click("Application Close", "No");
  EXPECT_EQ(base().popup_context().size(), 0u);
  EXPECT_FALSE(log->has_line("Application Close"));

  window->window.on_close();
  click("Application Close", "Yes");
  EXPECT_TRUE(log->has_line("Application Close"));
  controller->run(); // returns at once: the loop was told to stop
}

TEST_F(AppControllerTest, AStartWorkspaceThatDoesNotExistLoadsNothingAndSaysNothing) {
  make_controller(std::filesystem::temp_directory_path() / "kelvo-no-such-workspace" / "ws.wbrm");
  engine::Scene& scene = controller->get_engine().scene();
  const std::size_t before = scene.root_objects().size();
  window->window.on_close();
  frame();
  click("Application Close", "Yes");
  controller->run();
  EXPECT_EQ(scene.root_objects().size(), before);
  EXPECT_EQ(base().popup_context().size(), 0u); // no notification about the workspace
}

// The menus' workspace entries and the tasks' pop-ups reach the editor's real pop-ups.
TEST_F(AppControllerTest, TheEditorsPopUpsAreWiredToItsTasks) {
  make_controller({});
  const TaskPopups& makers = base().task_popups();
  EXPECT_TRUE(makers.skybox && makers.import_3d && makers.recording && makers.ext_window);
  controller->get_ui_context().get_app_service()->workspace_tasks().open_save_workspace_popup();
  ASSERT_EQ(base().popup_context().size(), 1u);
  EXPECT_EQ(base().popup_context().front_title(), "Save WorkSpace");
}

// The back end reports the broken file before the first frame: the first frame shows the notification (and
// the menu bar appears that same frame) without tripping ImGui.
TEST_F(AppControllerTest, ABrokenStartWorkspaceIsReportedInTheFirstFrame) {
  const auto file = std::filesystem::temp_directory_path() / ("kelvo-broken-" + std::to_string(getpid()) + ".wbrm");
  {
    std::ofstream out(file);
    out << "not a workspace";
  }
  make_controller(file);
  controller->get_engine().stop(); // run() then loads the workspace and returns before any tick
  controller->run();
  std::filesystem::remove(file);
  ASSERT_GE(base().popup_context().size(), 1u);
  ASSERT_NO_FATAL_FAILURE(frame());
  EXPECT_NE(base().popup_context().front_title(), "");
}

TEST_F(AppControllerTest, TeardownLeavesTheWindowWithoutCallbacksIntoTheGoneController) {
  make_controller(std::nullopt);
  const auto forward_key = window->input.on_key;
  controller.reset();
  EXPECT_FALSE(window->window.on_close);
  ASSERT_NO_THROW(forward_key(input::Key_code::A, input::Key_action{})); // dropped, not sent to a dead pass
}

} // namespace
