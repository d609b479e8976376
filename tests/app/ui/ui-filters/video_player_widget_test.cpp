// The "Video Player" widget drawn in headless ImGui frames and worked by label: the video list, the play
// controls, the text sampling switch, the filter rows over the shipped plug-ins and the chain's file and
// preset buttons, on a real player.

#include <filesystem>

#include <gtest/gtest.h>

#include "app/ui/filter_chain.h"
#include "base/image.h"
#include "app/widgets/video_player_widget.h"
#include "tests/app/app_log_capture.h"
#include "tests/app/ui/popups/draw_snapshot.h"
#include "tests/app/ui/ui-filters/draw_helpers.h"
#include "tests/app/ui/ui-filters/filter_fixtures.h"
#include "tests/engine/fake_media.h"
#include "tests/engine/fake_renderer.h"

namespace ostrel::kelvo {
namespace {

using nlohmann::json;

class FakeTasks : public IVideoPlayerTasks {
public:
  engine::Scene* get_scene() override { return scene; }
  std::optional<std::filesystem::path> get_workspace_paths() override { return workspace; }
  std::optional<backend::SamplerDesc> get_text_sampler(const engine::IGameObject&) override { return sampler; }
  void set_text_sampler(const engine::IGameObject&, const backend::SamplerDesc& desc) override { sampler = desc; }
  FilterFileServices file_services() override { return services; }

  engine::Scene* scene = nullptr;
  std::optional<std::filesystem::path> workspace;
  std::optional<backend::SamplerDesc> sampler;
  FilterFileServices services;
};

std::vector<std::string> names_of(const VideoObjects& objects) {
  std::vector<std::string> names;
  for (const auto& object : objects) {
    names.push_back(object->name());
  }
  return names;
}

// The widget over a scene of a root "Stage" (real video) holding "Inset", and a second root "Backdrop".
class PlayerWidget : public ::testing::Test {
protected:
  PlayerWidget() {
    stage = test::video_object(scene, "Stage", video.player);
    inset = test::video_object(scene, "Inset", std::make_shared<ostrel::test::FakeMediaPlayer>(), stage);
    backdrop = test::video_object(scene, "Backdrop", std::make_shared<ostrel::test::FakeMediaPlayer>());
    // A second video-player component does not list the object twice.
    backdrop->add_component(std::make_shared<engine::VideoPlayerComponent>());
    tasks->scene = &scene;
    tasks->services = dialog.services();
    widget->set_tasks(tasks);
    widget->set_popup_context(&popups);
    widget->set_filter_creator(plugins.creator);
    widget->set_rect({0, 0, 470, 710});
  }
  ~PlayerWidget() override { popups.mailbox().drain(); }

  void frame() { ui.frame(body); }
  ImGuiWindow* window() const { return ImGui::FindWindowByName("Video Player"); }
  bool click(const std::string& label) {
    frame();
    return test::click_id(ui, window(), window()->GetID(label.c_str()), body);
  }
  bool click_in_popup(const std::string& label) {
    frame();
    ImGuiWindow* popup = test::front_popup();
    return popup != nullptr && test::click_id(ui, popup, popup->GetID(label.c_str()), body);
  }
  bool click_in_row(int row, const std::string& label) {
    frame();
    return test::click_id(ui, window(), test::row_id(window(), row, label.c_str()), body);
  }
  media::IVideoSource& source() { return video.source(); }

  ostrel::test::ImGuiHarness ui{ImVec2(900, 720)};
  test::ShippedFilters plugins; // after the harness: the plug-ins draw into its context
  ostrel::test::FakeBackendScope renderer;
  test::RealVideo video;
  engine::Scene scene{{}};
  std::shared_ptr<engine::IGameObject> stage;
  std::shared_ptr<engine::IGameObject> inset;
  std::shared_ptr<engine::IGameObject> backdrop;
  test::ScriptedDialog dialog;
  std::shared_ptr<FakeTasks> tasks = std::make_shared<FakeTasks>();
  PopupContext popups{nullptr};
  std::shared_ptr<VideoPlayerUI> widget = std::make_shared<VideoPlayerUI>("Video Player");
  std::function<void()> body = [this] {
    popups.mailbox().drain();
    widget->run();
    popups.run();
  };
};

TEST_F(PlayerWidget, ListsVideoObjectsDepthFirstAndDrivesThePlayState) {
  frame();
  EXPECT_EQ(names_of(widget->video_objects()), (std::vector<std::string>{"Stage", "Inset", "Backdrop"}));
  EXPECT_TRUE(ui.shows("Currently stop : Stage"));
  ASSERT_TRUE(click("Play"));
  EXPECT_EQ(stage->get_component<engine::VideoPlayerComponent>()->get_state(), 0);
  EXPECT_TRUE(ui.shows("Currently play : Stage"));
  ASSERT_TRUE(click("Pause"));
  EXPECT_TRUE(ui.shows("Currently pause : Stage"));
  EXPECT_TRUE(video.player->is_paused());
  ASSERT_TRUE(click("Stop"));
  EXPECT_TRUE(ui.shows("Currently stop : Stage"));

  // An object added later is listed at the next tenth frame.
  auto late = test::video_object(scene, "Late", std::make_shared<ostrel::test::FakeMediaPlayer>());
  while (widget->video_objects().size() < 4) {
    frame();
  }
  EXPECT_EQ(ui.frame_count() % 10, 1);
}

// A selection past the end of a shortened list falls back to the first object.
TEST_F(PlayerWidget, TheSelectionComesBackIntoRangeWhenTheListShrinks) {
  app_test::AppLogCapture log;
  frame();
  ImGuiWindow* list = test::child_of(window());
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(test::click_id(ui, list, test::row_id(list, 2, "Backdrop"), body));
  EXPECT_EQ(widget->selected(), 2);
  EXPECT_TRUE(log->has_line("Video Obj Changed"));
  EXPECT_TRUE(ui.shows("Currently stop : Backdrop"));
  scene.remove_obj(backdrop);
  backdrop.reset();
  ui.frames(10, body);
  EXPECT_EQ(widget->video_objects().size(), 2U);
  EXPECT_EQ(widget->selected(), 0);
  EXPECT_TRUE(ui.shows("Currently stop : Stage"));
}

TEST_F(PlayerWidget, ClearTextSwitchesTheSamplingBetweenNearestAndLinear) {
  frame();
  EXPECT_FALSE(ui.shows("Clear Text on Transparent")) << "no sampler, no switch";
  tasks->sampler = backend::SamplerDesc{};
  tasks->sampler->mip_filter = 1;
  tasks->sampler->address_u = 2;
  ASSERT_TRUE(click("Clear Text on Transparent"));
  EXPECT_EQ(tasks->sampler->mag_filter, 0U);
  EXPECT_EQ(tasks->sampler->min_filter, 0U);
  EXPECT_EQ(tasks->sampler->mip_filter, 0U);
  EXPECT_EQ(tasks->sampler->address_u, 2U);
  ASSERT_TRUE(click("Clear Text on Transparent"));
  EXPECT_EQ(tasks->sampler->mag_filter, 1U);
  EXPECT_EQ(tasks->sampler->min_filter, 1U);
  // Only the minifying filter linear: shown unticked, so a click makes both nearest.
  tasks->sampler->mag_filter = 0;
  ASSERT_TRUE(click("Clear Text on Transparent"));
  EXPECT_EQ(tasks->sampler->mag_filter, 0U);
  EXPECT_EQ(tasks->sampler->min_filter, 0U);
}

// Filters are added from the plug-in list, edited in their rows, switched off and removed, by label.
TEST_F(PlayerWidget, FilterRowsAddEditSwitchOffAndRemoveFilters) {
  app_test::AppLogCapture log;
  ASSERT_TRUE(click("Add Video Filter"));
  EXPECT_TRUE(log->has_line("Add Filter Button"));
  EXPECT_EQ(popups.front_title(), "Video Filters Select");
  EXPECT_TRUE(ui.shows(test::crop_1) && ui.shows(test::crop_2) && ui.shows(test::chroma));
  ASSERT_TRUE(click_in_popup(test::crop_1));
  EXPECT_TRUE(log->has_line("Added Filter Crop Filter"));
  ASSERT_TRUE(click("Add Video Filter"));
  ASSERT_TRUE(click_in_popup(test::chroma));
  ASSERT_TRUE(click("Add Video Filter"));
  ASSERT_TRUE(click_in_popup(test::crop_1));
  EXPECT_EQ(popups.size(), 0U);
  EXPECT_EQ(test::chain_names(source()), (std::vector<std::string>{test::crop_1, test::chroma, test::crop_1}));

  frame();
  EXPECT_FALSE(ui.shows("Enable"));
  ASSERT_TRUE(click("Edit Filters"));
  EXPECT_TRUE(ui.shows("Note: Uncheck Edit Filters after Editing"));
  EXPECT_FALSE(ui.shows("Remove Filter")) << "headers start closed";
  // Two rows of the same name stay apart: opening the third leaves the first closed.
  ASSERT_TRUE(click_in_row(2, test::crop_1));
  ASSERT_TRUE(click_in_row(2, "Enable"));
  EXPECT_TRUE(test::plugin_filter(source(), 0).enabled);
  EXPECT_FALSE(test::plugin_filter(source(), 2).enabled);
  EXPECT_TRUE(log->has_line("Filter Crop Filter State Enabled false"));
  ASSERT_TRUE(click_in_row(1, test::chroma));
  EXPECT_TRUE(ui.shows("Distance"));

  ASSERT_TRUE(click_in_row(1, "Remove Filter"));
  EXPECT_EQ(test::chain_names(source()), (std::vector<std::string>{test::crop_1, test::crop_1}));
  EXPECT_FALSE(test::plugin_filter(source(), 1).enabled) << "the third filter kept its switch";
  // Open state follows the row: the third filter is now the second row, closed again.
  EXPECT_FALSE(ui.shows("Remove Filter"));
  ASSERT_TRUE(click_in_row(1, test::crop_1));
  // What the user sees: two rows, the second open with its crop controls and "Enable" off.
  frame();
  utils::write_png((std::filesystem::current_path() / "video_player_filter_rows.png").string(),
                   ostrel::test::snapshot(*ImGui::GetDrawData()));
  EXPECT_TRUE(ui.shows("Remove Filter"));
}

TEST_F(PlayerWidget, WithoutACreatorNothingIsAdded) {
  app_test::AppLogCapture log;
  widget->set_filter_creator(nullptr);
  auto popup =
      std::make_unique<VideoFiltersPopUp>(std::vector<std::string>{test::crop_1}, nullptr, video.player, &source());
  EXPECT_FALSE(popup->add(test::crop_1));
  EXPECT_TRUE(log->has_line("Flt Handle Not Set"));
  EXPECT_TRUE(source().get_filters().empty());
}

// "Export Filters" writes the selected video's chain through "Export File"; "Import Filters" reads it back
// through "Load From File" and the widget applies it to the video selected then.
TEST_F(PlayerWidget, ExportAndImportGoThroughTheFilePopUps) {
  apply_filter_chain(test::three_filter_chain(), source(), *plugins.creator);
  test::ScratchFolder folder;
  ASSERT_TRUE(click("Export Filters"));
  EXPECT_EQ(popups.front_title(), "Export File");
  frame();
  ImGuiWindow* export_window = ImGui::FindWindowByName("Export File");
  ASSERT_TRUE(test::click_id(ui, export_window, export_window->GetID("Choose Location"), body));
  ASSERT_EQ(dialog.requests.size(), 1U);
  EXPECT_EQ(dialog.requests[0].title, "Destination Directory");
  dialog.choose(folder.str());
  ASSERT_TRUE(test::click_id(ui, export_window, export_window->GetID("Save"), body));
  const std::string file = folder.str() + "/video_filters.json";
  ASSERT_TRUE(std::filesystem::exists(file));

  apply_filter_chain(json{{"ID", "Video Filters"}}, source(), *plugins.creator);
  ASSERT_TRUE(click("Import Filters"));
  frame();
  ImGuiWindow* load_window = ImGui::FindWindowByName("Load From File");
  ASSERT_TRUE(test::click_id(ui, load_window, load_window->GetID("Choose File"), body));
  EXPECT_EQ(dialog.requests.back().title, "Choose Filters File");
  dialog.choose(file);
  ASSERT_TRUE(test::click_id(ui, load_window, load_window->GetID("Load"), body));
  ui.frames(2, body);
  EXPECT_EQ(filter_chain_to_json(source(), *plugins.creator), test::three_filter_chain());

  // A file that is no JSON is reported in an "error" pop-up and leaves the chain alone.
  ASSERT_TRUE(write_text_file(folder.str() + "/broken.json", "{\"ID\": ").ok);
  ASSERT_TRUE(click("Import Filters"));
  frame();
  load_window = ImGui::FindWindowByName("Load From File");
  ASSERT_TRUE(test::click_id(ui, load_window, load_window->GetID("Choose File"), body));
  dialog.choose(folder.str() + "/broken.json");
  ASSERT_TRUE(test::click_id(ui, load_window, load_window->GetID("Load"), body));
  frame();
  EXPECT_EQ(popups.front_title(), "error");
  EXPECT_TRUE(ui.shows(folder.str() + "/broken.json is not a filter-chain file. Nothing loaded."));
  ImGuiWindow* error = ImGui::FindWindowByName("error");
  ASSERT_TRUE(test::click_id(ui, error, error->GetID("OK"), body));
  EXPECT_EQ(filter_chain_to_json(source(), *plugins.creator), test::three_filter_chain());

  // A second export to the same place asks first; "No" keeps the file.
  std::filesystem::resize_file(file, 3);
  ASSERT_TRUE(click("Export Filters"));
  frame();
  export_window = ImGui::FindWindowByName("Export File");
  ASSERT_TRUE(test::click_id(ui, export_window, export_window->GetID("Choose Location"), body));
  dialog.choose(folder.str());
  ASSERT_TRUE(test::click_id(ui, export_window, export_window->GetID("Save"), body));
  frame();
  EXPECT_EQ(popups.front_title(), "Replace File");
  EXPECT_TRUE(ui.shows(file + " exists already. Replace it?")) << ui.text();
  ImGuiWindow* ask = ImGui::FindWindowByName("Replace File");
  ASSERT_TRUE(test::click_id(ui, ask, ask->GetID("No"), body));
  EXPECT_EQ(std::filesystem::file_size(file), 3U);
}

// The preset buttons need an open workspace; with one, "Save Preset" then "Load Presets" restore the chains.
TEST_F(PlayerWidget, PresetButtonsSaveAndLoadTheChainsOfTheWorkspace) {
  ASSERT_TRUE(click("Load Preset"));
  EXPECT_EQ(popups.size(), 0U) << "no workspace, no pop-up";
  test::ScratchFolder workspace;
  tasks->workspace = workspace.path;
  ASSERT_TRUE(click("Load Preset"));
  EXPECT_EQ(popups.front_title(), "Load Presets");
  frame();
  EXPECT_TRUE(ui.shows("No Preset Available"));
  ImGuiWindow* empty = ImGui::FindWindowByName("Load Presets");
  ASSERT_TRUE(test::click_id(ui, empty, empty->GetID("OK"), body));

  apply_filter_chain(test::three_filter_chain(), source(), *plugins.creator);
  ASSERT_TRUE(click("Save Preset"));
  frame();
  ImGuiWindow* save = ImGui::FindWindowByName("Save Preset");
  // A refused name keeps the pop-up open with its warning.
  ASSERT_TRUE(test::click_id(ui, save, save->GetID("OK"), body));
  EXPECT_TRUE(ui.shows("Preset name cannot be empty. Preset Not Saved."));
  ImGuiWindow* warning = test::front_popup();
  ASSERT_TRUE(test::click_id(ui, warning, warning->GetID("OK"), body));
  ImGuiWindow* name_window = ImGui::FindWindowByName("Save Preset");
  ASSERT_TRUE(test::click_id(ui, name_window, name_window->GetID("Preset Name"), body));
  for (const char c : std::string("show")) {
    ui.io().AddInputCharacter(static_cast<unsigned>(c));
  }
  frame();
  ASSERT_TRUE(test::click_id(ui, name_window, name_window->GetID("OK"), body));
  ASSERT_TRUE(std::filesystem::exists(workspace.path / "filter_presets" / "show.json"));

  apply_filter_chain(json{{"ID", "Video Filters"}}, source(), *plugins.creator);
  ASSERT_TRUE(click("Load Preset"));
  frame();
  EXPECT_TRUE(ui.shows("show"));
  ImGuiWindow* load = ImGui::FindWindowByName("Load Presets");
  ASSERT_TRUE(test::click_id(ui, load, load->GetID("Load"), body));
  EXPECT_EQ(filter_chain_to_json(source(), *plugins.creator), test::three_filter_chain());

  // Saving under the same name asks first.
  ASSERT_TRUE(click("Save Preset"));
  frame();
  name_window = ImGui::FindWindowByName("Save Preset");
  ASSERT_TRUE(test::click_id(ui, name_window, name_window->GetID("Preset Name"), body));
  for (const char c : std::string("show")) {
    ui.io().AddInputCharacter(static_cast<unsigned>(c));
  }
  frame();
  ASSERT_TRUE(test::click_id(ui, name_window, name_window->GetID("OK"), body));
  frame();
  EXPECT_EQ(popups.front_title(), "Replace Preset");
}

} // namespace
} // namespace ostrel::kelvo
