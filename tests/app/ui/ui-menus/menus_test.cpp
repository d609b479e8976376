// The main menus clicked by label in drawn frames, over a recording stand-in for the application service's
// tasks: each item reaches its task, items the editor cannot act on are shown disabled, the presentation layout
// trims the File and Presentation menus, the View menu's screens and layouts, Present View, and a picture of the
// bar with the File menu open.

#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>

#include "app/main_menu_set.h"
#include "app/ui/layout_manager.h"
#include "app/ui/main_menus.h"
#include "app/widgets/fps_meter.h"
#include "app/widgets/screen_display.h"
#include "menu_bar_clicks.h"
#include "tests/app/ui/popups/draw_snapshot.h"
#include "tests/app/ui/popups/imgui_harness.h"

namespace menus_test {
namespace {

using namespace ostrel;
using namespace ostrel::kelvo;

// One object plays the service and all its task interfaces: each accessor returns *this, so
// whatever path a menu takes to a task, the call lands in the same list, in order. Most commands
// append their own name; queries return a fixed value or one of the public flags, which a test
// sets directly.
class RecordingService final : public IAppService,
                               public ui::IActionTasks,
                               public ui::ICreation,
                               public ui::IObjectModification,
                               public ui::IPresentation,
                               public ui::ISettings,
                               public ui::ISelectionTasks,
                               public ui::IUserProfile,
                               public ui::IWorkspace {
public:
  // Cleared by the tests before each choice, so comparing it with a one-element list also shows
  // that nothing else was called.
  std::vector<std::string> calls;
  bool active = false;
  bool audio = false;
  bool full_screen = false;

  // [SECTION] service
  AppBackend& get_backend() override { throw std::logic_error("no back end here"); }
  std::filesystem::path get_default_dir() override { return "/srv"; }
  void set_default_dir(const std::filesystem::path&) override {}
  ui::IWorkspace& workspace_tasks() override { return *this; }
  std::optional<std::filesystem::path> get_workspace_paths() override { return std::nullopt; }
  ui::IActionTasks& action_tasks() override { return *this; }
  ui::IUserProfile& user_profile() override { return *this; }
  bool select_file(const ui::FileSelectCreateInfo&, const std::function<void(ui::FileRetInfo&&)>&) override {
    return false;
  }
  bool is_full_screen() override { return full_screen; }
  // full_screen is left alone here: a test that wants is_full_screen() to be true sets the field
  // itself.
  void set_presentation_mode(bool on) override { calls.push_back(on ? "presentation mode on" : "off"); }

  // [SECTION] hub
  ui::ICreation& creation() override { return *this; }
  ui::IObjectModification& modification() override { return *this; }
  ui::IPresentation& presentation() override { return *this; }
  ui::ISettings& settings() override { return *this; }
  ui::ISelectionTasks& selection() override { return *this; }
  void download_workspace() override { calls.push_back("download_workspace"); }

  // [SECTION] creation
  void add_cube() override { calls.push_back("add_cube"); }
  void add_sphere() override { calls.push_back("add_sphere"); }
  void add_cone() override { calls.push_back("add_cone"); }
  void add_plane() override { calls.push_back("add_plane"); }
  void add_direction_light() override { calls.push_back("add_direction_light"); }
  void add_spot_light() override { calls.push_back("add_spot_light"); }
  void add_point_light() override { calls.push_back("add_point_light"); }
  void add_game_object() override { calls.push_back("add_game_object"); }
  void add_camera() override { calls.push_back("add_camera"); }
  void add_screen() override { calls.push_back("add_screen"); }
  void open_skybox_popup() override { calls.push_back("open_skybox_popup"); }
  void open_import_3d_popup() override { calls.push_back("open_import_3d_popup"); }
  std::shared_ptr<engine::VideoPlayerComponent> add_player_to_object(const std::shared_ptr<engine::IGameObject>&,
                                                                     std::shared_ptr<media::IMediaSource>,
                                                                     bool) override {
    return nullptr;
  }

  // [SECTION] modification
  bool create_file_sink(const std::shared_ptr<engine::PipeComponent>&, std::string_view, const media::VideoInfo&,
                        const std::vector<media::AudioInfo>&, bool) override {
    return false;
  }
  bool create_file_sink_on_selected(std::string_view, const media::VideoInfo&, const std::vector<media::AudioInfo>&,
                                    bool) override {
    return false;
  }
  void add_ext_window_filter(const std::shared_ptr<engine::PipeComponent>&, const utils::ImgSize&, bool) override {}
  void add_ext_window_filter_on_selected(const utils::ImgSize&, bool) override {}

  // [SECTION] presentation
  void start_virtual_camera() override { calls.push_back("start_virtual_camera"); }
  void start_present_to_window() override { calls.push_back("start_present_to_window"); }
  void start_recording() override { calls.push_back("start_recording"); }
  void stop_present_to_window() override { calls.push_back("stop_present_to_window"); }
  void stop_virtual_camera() override { calls.push_back("stop_virtual_camera"); }
  void stop_recording() override { calls.push_back("stop_recording"); }
  bool is_active() override { return active; }

  // [SECTION] settings
  void set_audio_callback(bool on) override {
    // The value is stored before it is recorded, so get_audio_callback() reports the last one set
    // when the same menu item is chosen again.
    audio = on;
    calls.push_back(on ? "audio on" : "audio off");
  }
  bool get_audio_callback() override { return audio; }
  void open_configurations() override { calls.push_back("open_configurations"); }

  // [SECTION] selection, profile
  void select(const std::shared_ptr<engine::IGameObject>&) override {}
  std::shared_ptr<engine::IGameObject> get_selected() override { return nullptr; }
  void set_pick_position(const std::array<unsigned, 2>&) override {}
  void set_pick_button(bool) override {}
  void set_drag_button(bool) override {}
  void set_gizmo_translate() override {}
  void set_gizmo_rotate() override {}
  void set_gizmo_scale() override {}
  bool is_gizmo_translate() override { return true; }
  bool is_gizmo_rotate() override { return false; }
  bool is_gizmo_scale() override { return false; }
  std::optional<std::string> get_user_name() override { return std::nullopt; }

  // [SECTION] workspace
  void open_load_workspace_popup() override { calls.push_back("open_load_workspace_popup"); }
  void open_save_workspace_popup() override { calls.push_back("open_save_workspace_popup"); }
  void open_export_subgroup_popup() override { calls.push_back("open_export_subgroup_popup"); }
  void open_import_subgroup_popup() override { calls.push_back("open_import_subgroup_popup"); }
  void set_ui_base(std::weak_ptr<IContextBase>) override {}
};

// A widget that only shows its name and counts Present View calls.
class NamedWidget : public WidgetInterface {
public:
  using WidgetInterface::WidgetInterface;
  // Beginnings and endings are counted apart, so a test can tell a call made twice from one made
  // once, and a begin from an end.
  void present_view_begin() override { ++begun; }
  void present_view_end() override { ++ended; }
  int begun = 0;
  int ended = 0;

protected:
  void run_widgets() override { ImGui::TextUnformatted(get_name().c_str()); }
};

// Real layouts, pop-up queue and menus over the recording service, without a back end or engine.
// Nothing is drawn in SetUp; the first click on the bar runs the first frame.
class Menus : public ::testing::Test {
protected:
  void SetUp() override {
    display = std::make_shared<ScreenDisplay>("Screen Display");
    layouts.add_widget(display, "Screen");
    camera = std::make_shared<NamedWidget>("Camera Move Widget");
    layouts.add_widget(camera, "screen");
    fps = std::make_shared<FPSMeter>("FPS Meter");
    // The group name becomes a sub-menu: the Present View test reaches this widget through Widgets
    // > Debug > FPS Meter.
    layouts.add_widget(fps, "Debug");
    graph = std::make_shared<NamedWidget>("SceneGraph");
    layouts.add_widget(graph, "");
    // The menus receive plain pointers to layouts and popups. Both are declared before `menus`, so
    // they are destroyed after it.
    menus = make_menu_collection(&layouts, &popups, service, make_menu_loader());
  }

  test::ImGuiHarness::Body body() {
    return [this] {
      layouts.run_widgets();
      popups.run();
      menus->draw_menu_bar();
    };
  }
  // Opens the bar's menu `menu`, then each sub-menu of `path` in turn, and clicks the last entry.
  void choose(const std::string& menu, std::vector<std::string> path) {
    // `path` must not be empty, since path.size() - 1 would wrap round. With {"Open"} the loop
    // does nothing and the click goes to ##Menu_00. With {"Primitives", "cube"} it rests on
    // "Primitives" in ##Menu_00, then clicks "cube" in ##Menu_01.
    click_menu_bar(ui, menu, body());
    for (std::size_t depth = 0; depth + 1 < path.size(); ++depth) {
      hover_sub_menu(depth, path[depth]);
    }
    ui.click_label(menu_window(path.size() - 1), path.back(), body());
    // A click on a disabled item leaves its menu open, so the menus are closed here whatever was
    // chosen.
    close_menus();
  }
  // A sub-menu opens under a pointer that rests on it, unless the pointer last moved toward the sub-menu open
  // before (the sweep that found it did): a small move away from that one lets it go.
  void hover_sub_menu(std::size_t depth, const std::string& label) {
    ImVec2 at = ui.find(menu_window(depth), label, body());
    // Six pixels to the right for one frame and then back makes the last movement a leftward one.
    // The frames after it keep the pointer still while the sub-menu opens.
    ui.io().MousePos = ImVec2(at.x + 6, at.y);
    ui.frame(body());
    ui.io().MousePos = at;
    ui.frames(3, body());
  }
  // ImGui names the window of an open menu after its depth, with two digits. The fixed "0" is
  // right for depths 0 to 9.
  static std::string menu_window(std::size_t depth) { return "##Menu_0" + std::to_string(depth); }
  void close_menus() {
    // A click near the bottom right corner of the 1280 x 720 display lies outside the menus, and
    // ImGui closes open menus on such a click. Press and release need a frame each: set between
    // the same two frames, they would cancel out before ImGui read the button.
    ui.io().MousePos = ImVec2(1200, 700);
    ui.frame(body());
    ui.io().MouseDown[0] = true;
    ui.frame(body());
    ui.io().MouseDown[0] = false;
    ui.frames(2, body());
  }
  // The text of the open menu `menu` (with its sub-menu `sub` open when given).
  std::string shown_in(const std::string& menu, const std::string& sub = "") {
    click_menu_bar(ui, menu, body());
    if (!sub.empty()) {
      hover_sub_menu(0, sub);
    }
    // The text has to be taken while the menu is still open. Closing it afterwards lets the next
    // click on the bar open a menu instead of shutting this one.
    std::string text = ui.text();
    close_menus();
    return text;
  }

  // Must stay declared before `popups`, whose initializer uses it; members are initialized in
  // order of declaration.
  std::shared_ptr<RecordingService> service = std::make_shared<RecordingService>();
  LayoutManager layouts;
  PopupContext popups{service};
  std::unique_ptr<MainMenuSet> menus;
  std::shared_ptr<ScreenDisplay> display;
  std::shared_ptr<NamedWidget> camera;
  std::shared_ptr<NamedWidget> graph;
  std::shared_ptr<FPSMeter> fps;
  test::ImGuiHarness ui{ImVec2(1280, 720)};
};

// Each row is a walk through the menus and the single call it must cause. Comparing the whole list
// catches a missing call, a wrong one and an extra one alike.
TEST_F(Menus, ItemsReachTheirTasks) {
  struct Case {
    std::string menu;
    std::vector<std::string> path;
    std::string call;
  };
  // The order of the two "Enable Audio Callback" rows matters: the recorder starts with audio off,
  // so the first choice must turn it on and the second off. The service is shared by all rows and
  // only its list of calls is cleared between them.
  const Case cases[] = {
      {"File", {"Open"}, "open_load_workspace_popup"},
      {"File", {"Save"}, "open_save_workspace_popup"},
      {"File", {"Import SubGroup"}, "open_import_subgroup_popup"},
      {"File", {"Export SubGroup"}, "open_export_subgroup_popup"},
      {"File", {"Import 3D model (*.obj)"}, "open_import_3d_popup"},
      {"Create", {"Primitives", "cube"}, "add_cube"},
      {"Create", {"Primitives", "Sphere"}, "add_sphere"},
      {"Create", {"Primitives", "Plane"}, "add_plane"},
      {"Create", {"Lights", "Direction Light"}, "add_direction_light"},
      {"Create", {"Lights", "Spot Light"}, "add_spot_light"},
      {"Create", {"Create Game Obj"}, "add_game_object"},
      {"Create", {"Create SkyBox"}, "open_skybox_popup"},
      {"Presentation & Recording", {"FullScreen  Alt + F"}, "presentation mode on"},
      {"Presentation & Recording", {"Present to Window"}, "start_present_to_window"},
      {"Presentation & Recording", {"Stop Presentation"}, "stop_present_to_window"},
      {"Presentation & Recording", {"Start Recording"}, "start_recording"},
      {"Settings", {"Enable Audio Callback"}, "audio on"},
      {"Settings", {"Enable Audio Callback"}, "audio off"},
      {"Settings", {"Configurations"}, "open_configurations"},
  };
  for (const Case& c : cases) {
    service->calls.clear();
    choose(c.menu, c.path);
    EXPECT_EQ(service->calls, std::vector<std::string>{c.call}) << c.menu << " > " << c.path.back();
  }
  // The rows above run while is_active() returns false; Stop Recording is chosen with it returning
  // true.
  service->active = true;
  service->calls.clear();
  choose("Presentation & Recording", {"Stop Recording"});
  EXPECT_EQ(service->calls, std::vector<std::string>{"stop_recording"});

  // About goes through the pop-up queue and not the service, so it is checked by the text it draws
  // and by the queue being empty after OK.
  choose("Help", {"About"});
  ui.frames(2, body());
  EXPECT_TRUE(ui.shows("Kelvo Editor Professional"));
  EXPECT_TRUE(ui.shows("Version  " KELVO_TEST_VERSION));
  ui.click_label("About Kelvo Editor", "OK", body());
  EXPECT_EQ(popups.size(), 0U);
}

TEST_F(Menus, ItemsWithoutAnActionAreShownDisabledAndDoNothing) {
  // Point Light, Camera, Screen, the virtual camera and Download Workspace each have a recording
  // method in the service, so an item that became active by mistake would leave its name in
  // `calls`. The other three have none, and for them the check is that no other task is called.
  const std::pair<std::string, std::vector<std::string>> disabled[] = {
      {"Create", {"Lights", "Point Light"}},
      {"Create", {"Camera"}},
      {"Create", {"Screen"}},
      {"Presentation & Recording", {"Start Kelvo Virtual Cam"}},
      {"Widgets", {"Download Workspace"}},
      {"Widgets", {"Camera", "Move Camera 2"}},
      {"Widgets", {"Data Widgets", "BarGraph"}},
      {"Widgets", {"Data Widgets", "InfoCard"}},
  };
  for (const auto& [menu, path] : disabled) {
    service->calls.clear();
    choose(menu, path);
    EXPECT_TRUE(service->calls.empty()) << path.back();
  }
  // Hovering one tells why.
  click_menu_bar(ui, "Create", body());
  // "Camera" is a plain item here, but the helper serves as well: it finds the label and rests the
  // pointer on it for three frames, so the explanation can appear.
  hover_sub_menu(0, "Camera");
  EXPECT_TRUE(ui.shows("Not available yet: the editor cannot create cameras."));
  close_menus();
}

TEST_F(Menus, ThePresentationLayoutTrimsTheFileAndPresentationMenus) {
  // The same menu object is switched to the trimmed state and back, so the later check for "Save"
  // also shows that enable_menus() undoes the change.
  menus->disable_menus();
  const std::string file = shown_in("File");
  EXPECT_NE(file.find("Open"), std::string::npos);
  EXPECT_NE(file.find("Close"), std::string::npos);
  // The text is searched without the spaces of the labels: "Create Game Obj" is found as
  // "CreateGameObj". That matters most for checks of absence, where a search string containing
  // spaces would pass whatever the menu shows.
  EXPECT_EQ(file.find("Save"), std::string::npos);
  EXPECT_EQ(file.find("ExportSubGroup"), std::string::npos);
  const std::string presentation = shown_in("Presentation & Recording");
  EXPECT_EQ(presentation.find("PresentView"), std::string::npos);
  EXPECT_NE(shown_in("Create").find("CreateGameObj"), std::string::npos) << "other menus unchanged";
  menus->enable_menus();
  EXPECT_NE(shown_in("File").find("Save"), std::string::npos);
  // Full screen hides its item.
  service->full_screen = true;
  // The menus are enabled again by now, so the missing item is due to full_screen and not to the
  // trimmed layout.
  EXPECT_EQ(shown_in("Presentation & Recording").find("FullScreen"), std::string::npos);
}

TEST_F(Menus, ViewListsTheScreenDisplayAndItsAspectSwitchAndReappliesLayouts) {
  // A screen widget that keeps no aspect ratio is listed without the switch.
  layouts.add_widget(std::make_shared<NamedWidget>("Side Screen"), "Screen");
  const std::string screens = shown_in("View", "Screens");
  EXPECT_NE(screens.find("SideScreen"), std::string::npos);
  const auto first = screens.find("MaintainAspectRatio");
  ASSERT_NE(first, std::string::npos);
  // Searching on from one character past the first match proves there is exactly one switch,
  // although Side Screen is listed as well.
  EXPECT_EQ(screens.find("MaintainAspectRatio", first + 1), std::string::npos);

  ASSERT_TRUE(display->get_maintain_aspect_ratio());
  choose("View", {"Screens", "Maintain Aspect Ratio"});
  EXPECT_FALSE(display->get_maintain_aspect_ratio());
  // Choosing a screen by name flips its visibility. The display is left hidden on purpose for the
  // next step, where the layout has to bring it back.
  choose("View", {"Screens", "Screen Display"});
  EXPECT_FALSE(display->is_visible());

  // Shown by hand, against the current layout, so that applying that layout again has a visible
  // effect: the graph must disappear and the display return.
  graph->set_visible(true);
  choose("View", {"Layout", "Standard Minimal"});
  EXPECT_FALSE(graph->is_visible()) << "the current layout applied again";
  EXPECT_TRUE(display->is_visible());
  choose("View", {"Layout", "Creator"});
  EXPECT_EQ(layouts.get_current_layout(), "Creator");
}

TEST_F(Menus, PresentViewHidesAllButTheDisplayAndCameraAndRestores) {
  // One widget starts visible and the other hidden, so that restoring the earlier state can be
  // told apart from simply showing or hiding everything.
  fps->set_visible(true);
  graph->set_visible(false);
  choose("Presentation & Recording", {"Present View"});
  EXPECT_FALSE(fps->is_visible());
  EXPECT_TRUE(display->is_visible());
  EXPECT_TRUE(camera->is_visible());
  EXPECT_EQ(camera->begun, 1);
  // The widget is shown and hidden again while Present View is on. It is hidden when the view
  // ends, yet must come back, so what is restored is the state from before the view began and not
  // the latest one.
  choose("Widgets", {"Debug", "FPS Meter"});
  EXPECT_TRUE(fps->is_visible()) << "the Widgets menu shows a widget";
  choose("Widgets", {"Debug", "FPS Meter"});
  EXPECT_FALSE(fps->is_visible());
  // The same item ends the view: the first choice called present_view_begin() on the camera, this
  // one calls present_view_end().
  choose("Presentation & Recording", {"Present View"});
  EXPECT_TRUE(fps->is_visible());
  EXPECT_FALSE(graph->is_visible()) << "hidden before, hidden after";
  EXPECT_EQ(camera->ended, 1);
}

TEST_F(Menus, PictureOfTheBarWithTheFileMenuOpen) {
  ui.frames(3, body());
  click_menu_bar(ui, "File", body());
  ui.frames(2, body());
  // The picture stays in the working directory for a person to look at. Its pixels are not
  // compared; the size check at the end merely rules out an empty or nearly empty file.
  const auto out = std::filesystem::current_path() / "menu_bar_file_open.png";
  utils::write_png(out.string(), test::snapshot(*ImGui::GetDrawData()));
  EXPECT_TRUE(ui.shows("File View Create Presentation & Recording Widgets Settings Help"));
  EXPECT_TRUE(ui.shows("Open\nSave") || ui.shows("Open"));
  EXPECT_GT(std::filesystem::file_size(out), 1000U);
}

} // namespace
} // namespace menus_test
