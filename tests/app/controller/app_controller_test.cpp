// The application controller over the real back end and the main window's pipe, with a window service that
// records what it is given: the close request asks first and only "Yes" ends the main loop, a start workspace
// that does not exist loads nothing, the controller tears down before the window service goes and ends the
// scene's media players before their media manager, and the editor's widgets reach their real tasks (the video
// player's import block and text sampling, the assets widget's material editor). The user interface is drawn in
// the ImGui pass's own context, headless.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <unistd.h>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/app_controller.h"
#include "app/services/app_service_impl.h"
#include "app/contexts/im_context_base.h"
#include "app/contexts/primary_surface_context.h"
#include "app/widgets/assets_ui.h"
#include "app/widgets/video_player_widget.h"
#include "backend/graph/backend.h"
#include "backend/graph/material_properties.h"
#include "capture/pipe_filter_outputs.h"
#include "engine/material_component.h"
#include "engine/pipe_component.h"
#include "engine/video_player_component.h"
#include "media/video_reader_wrap.h"
#include "tests/app/app_log_capture.h"
#include "tests/app/ui/popups/draw_snapshot.h"
#include "tests/media/fixtures.h"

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
    io.DisplaySize = display;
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
    ASSERT_TRUE(click_item(popup, label)) << "no " << label << " in " << title;
  }
  // Sweeps the pointer over `window`, scrolled down half a window at a time, until the item `label` (drawn at the
  // window's own id level) is hovered, then clicks it; false when it is never hovered. `step` is the sweep's grid.
  bool click_item(ImGuiWindow* window, const char* label, ImVec2 step = ImVec2(4, 3)) {
    if (window == nullptr) {
      return false;
    }
    const ImGuiID id = window->GetID(label);
    ImGuiIO& io = ImGui::GetIO();
    for (float scroll = 0;; scroll += window->Size.y / 2) {
      ImGui::SetScrollY(window, scroll);
      frame();
      // The bounds are read at every step: an auto-sized window grows over its first frames.
      for (float y = window->Pos.y + 1; y < window->Pos.y + window->Size.y; y += step.y) {
        for (float x = window->Pos.x + 2; x < window->Pos.x + window->Size.x; x += step.x) {
          io.MousePos = ImVec2(x, y);
          frame();
          if (GImGui->HoveredId == id) {
            io.MouseDown[0] = true;
            frame();
            io.MouseDown[0] = false;
            frame();
            return true;
          }
        }
      }
      if (scroll >= window->ScrollMax.y) {
        return false;
      }
    }
  }
  // The innermost open ImGui pop-up (a combo's list, a widget's own pop-up).
  static ImGuiWindow* front_popup() {
    auto& stack = GImGui->OpenPopupStack;
    return stack.empty() ? nullptr : stack.back().Window;
  }
  template <class Widget> std::shared_ptr<Widget> widget() {
    return std::dynamic_pointer_cast<Widget>(base().layout_manager().find_widget(typeid(Widget)).lock());
  }
  // A cube added at the root through the creation tasks, and selected.
  std::shared_ptr<engine::IGameObject> selected_cube() {
    ui::IActionTasks& tasks = controller->get_ui_context().get_app_service()->action_tasks();
    tasks.creation().add_cube();
    std::shared_ptr<engine::IGameObject> cube = controller->get_engine().scene().root_objects().back();
    tasks.selection().select(cube);
    return cube;
  }

  // The widget tests draw on a larger screen, so that the tiled widget windows have room for their panels.
  ImVec2 display{800, 600};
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

// The editor's video player: its import block puts a registered source on the selected object through the real
// creation tasks, the object is listed from the back end's scene, and "Clear Text on Transparent" switches the
// sampler of the object's material through the asset stores.
TEST_F(AppControllerTest, TheVideoPlayerImportsASourceAndSwitchesTheTextSamplingOfItsObject) {
  display = ImVec2(1600, 1000);
  make_controller(std::nullopt);
  const std::shared_ptr<VideoPlayerUI> player = widget<VideoPlayerUI>();
  ASSERT_TRUE(player);
  const std::shared_ptr<engine::IGameObject> cube = selected_cube();
  AppBackend& backend = controller->get_backend();
  std::shared_ptr<media::IMediaSource> file(
      media::create_media_source_from_file(media::test::numbered_video(1), utils::pixel::rgba8));
  backend.get_media_assets().sources().add("File Source", {file, "Numbers", "", false, {}});
  frame();
  ImGuiWindow* window = ImGui::FindWindowByName("Video Player");
  ASSERT_NE(window, nullptr);

  const ImVec2 coarse(16, 6); // every item drawn there is at least 19 pixels high and wider than that
  ASSERT_TRUE(click_item(window, "Import Type", coarse));
  ASSERT_TRUE(click_item(front_popup(), "Select From Media Source"));
  ASSERT_TRUE(click_item(window, "Import")) << "the import block is drawn for the selected cube";
  ASSERT_TRUE(click_item(front_popup(), "Numbers##0"));
  const auto component = cube->get_component<engine::VideoPlayerComponent>();
  ASSERT_TRUE(component) << "the source went to the selected object";
  ASSERT_TRUE(component->get_media_player());
  EXPECT_NE(component->get_media_player()->get_video_source(0), nullptr);
  for (int i = 0; i < 11 && player->video_objects().empty(); ++i) {
    frame();
  }
  ASSERT_EQ(player->video_objects().size(), 1u);
  EXPECT_EQ(player->video_objects()[0], cube);

  // The video is the diffuse texture of the cube's material; its sampler is made for the switch.
  const std::shared_ptr<backend::Material> material =
      std::as_const(*cube->get_component<engine::MaterialComponent>()).materials().front().lock();
  ASSERT_TRUE(material);
  const auto sampler = [&] {
    const auto texture = backend::material::get_diffuse_texture(material->properties);
    return texture ? backend::material::get_texture_sampler(material->properties, *texture) : nullptr;
  };
  frame();
  ASSERT_TRUE(sampler()) << "drawing the switch made the sampler";
  backend::SamplerDesc desc = sampler()->get_desc();
  desc.mag_filter = 1;
  desc.min_filter = 1;
  desc.mip_filter = 1;
  backend.get_assets_manager().get_sampler_store().update_sampler(sampler(), desc);
  ASSERT_TRUE(click_item(window, "Clear Text on Transparent", coarse));
  EXPECT_EQ(sampler()->get_desc().mag_filter, 0u);
  EXPECT_EQ(sampler()->get_desc().min_filter, 0u);
  EXPECT_EQ(sampler()->get_desc().mip_filter, 0u);
  ASSERT_TRUE(click_item(window, "Clear Text on Transparent", coarse));
  EXPECT_EQ(sampler()->get_desc().mag_filter, 1u);
  EXPECT_EQ(sampler()->get_desc().min_filter, 1u);
  EXPECT_EQ(sampler()->get_desc().address_u, desc.address_u) << "only the filters change";
  utils::write_png((previous_folder / "editor_video_player.png").string(),
                   ostrel::test::snapshot(*ImGui::GetDrawData()));
}

// "Direct Select" queues the editor's source list on the pop-up queue.
TEST_F(AppControllerTest, TheVideoPlayersDirectImportOpensTheSourceList) {
  make_controller(std::nullopt);
  selected_cube();
  frame();
  ASSERT_TRUE(click_item(ImGui::FindWindowByName("Video Player"), "Import"));
  EXPECT_EQ(base().popup_context().front_title(), "Sources List");
}

// The assets widget's material "Edit" opens the real material editor, whose rename goes through the store.
TEST_F(AppControllerTest, TheAssetsWidgetsMaterialEditRenamesThroughTheMaterialEditor) {
  display = ImVec2(1600, 1000);
  make_controller(std::nullopt);
  const std::shared_ptr<AssetsUI> assets = widget<AssetsUI>();
  ASSERT_TRUE(assets);
  frame();
  assets->set_visible(true);
  frame(); // the widget's window appears before the dialog opens over it
  assets::IMaterialStore& store = controller->get_backend().get_assets_manager().get_material_store();
  store.create_material("Glass");
  std::shared_ptr<backend::Material> glass;
  for (const auto& weak : store.list_materials()) {
    if (auto material = weak.lock(); material && material->get_name() == "Glass") {
      glass = material;
    }
  }
  ASSERT_TRUE(glass);
  assets->edit_material(glass);
  frame();
  click("MaterialEdit", "Edit");
  click("MaterialEdit", "New Name");
  ImGui::GetIO().AddInputCharactersUTF8("Stage Glass");
  frame();
  click("MaterialEdit", "Change");
  EXPECT_EQ(glass->get_name(), "Stage Glass");
  frame(); // the frame of the click still drew the rename field
  utils::write_png((previous_folder / "editor_material_edit.png").string(),
                   ostrel::test::snapshot(*ImGui::GetDrawData()));
  click("MaterialEdit", "OK");
  EXPECT_EQ(front_popup(), nullptr);
}

// The scene outlives the back end (it is the engine's), but the media manager its players run on does not: the
// back end's end leaves no scene object holding a media player.
TEST_F(AppControllerTest, TeardownEndsTheScenesMediaPlayersBeforeTheMediaManager) {
  make_controller(std::nullopt);
  const std::shared_ptr<engine::IGameObject> cube = selected_cube();
  std::shared_ptr<media::IMediaSource> file(
      media::create_media_source_from_file(media::test::numbered_video(1), utils::pixel::rgba8));
  const auto component =
      controller->get_ui_context().get_app_service()->action_tasks().creation().add_player_to_object(cube, file, true);
  std::weak_ptr<media::IMediaPlayer> media_player = component->get_media_player();
  ASSERT_FALSE(media_player.expired());
  file.reset();
  controller.reset();
  EXPECT_EQ(component->get_media_player(), nullptr);
  EXPECT_TRUE(media_player.expired());
}

// A recording on the editor pipe keeps its streamer, which runs on the same media manager: it ends with the back
// end too (under the address sanitizer the streamer's end used the freed manager).
TEST_F(AppControllerTest, TeardownEndsTheEditorPipesRecordingBeforeTheMediaManager) {
  make_controller(std::nullopt);
  const auto file = std::filesystem::temp_directory_path() / ("kelvo-teardown-" + std::to_string(getpid()) + ".mp4");
  media::VideoInfo video;
  video.bit_rate = 1000000;
  video.reserved = 30;
  video.frame_rate_den = 1;
  video.frame_rate_num = 30;
  video.size = {320, 180};
  IAppService& service = *controller->get_ui_context().get_app_service();
  std::weak_ptr<media::IMediaStreamer> streamer;
  {
    const auto pipe = service.get_backend().get_editor_objects().pipe->get_component<engine::PipeComponent>();
    ASSERT_TRUE(service.action_tasks().modification().create_file_sink(pipe, file.string(), video, {}, true));
    for (backend::Filter* filter : pipe->get_filters()) {
      if (auto* recorder = dynamic_cast<RecordFilter*>(filter); recorder && recorder->recording()) {
        streamer = recorder->recording()->second;
      }
    }
  }
  ASSERT_FALSE(streamer.expired());
  controller.reset();
  EXPECT_TRUE(streamer.expired());
  std::filesystem::remove(file);
}

TEST_F(AppControllerTest, TeardownLeavesTheWindowWithoutCallbacksIntoTheGoneController) {
  make_controller(std::nullopt);
  const auto forward_key = window->input.on_key;
  controller.reset();
  EXPECT_FALSE(window->window.on_close);
  ASSERT_NO_THROW(forward_key(input::Key_code::A, input::Key_action{})); // dropped, not sent to a dead pass
}

} // namespace
