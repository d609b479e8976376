// The user-interface base over the real back end and the shipped plug-ins, drawn in a headless ImGui context:
// presentation mode by Alt+F and Escape, the presentation layout, the frame's safety net, the plug-ins'
// serializers, and the order of teardown; and the input forwarding of the user-interface context.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include "app/services/app_service_impl.h"
#include "app/editor_loaders.h"
#include "app/contexts/im_context_base.h"
#include "app/contexts/ui_context.h"
#include "app/workspace/model/app_backend.h"
#include "backend/device/input_codes.h"
#include "backend/graph/backend.h"
#include "backend/graph/renderer_impl.h"
#include "tests/app/app_log_capture.h"
#include "tests/app/ui/popups/imgui_harness.h"

namespace {

using namespace ostrel;
using namespace ostrel::kelvo;
using input::Key_code;

// Builds the user-interface base on an application back end with a real renderer, draws it frame
// by frame in a headless ImGui harness, and checks the outcome through ImGui's windows, the log
// and small recording doubles. The fixture wires back end, engine, application, service and base
// in that order and takes them down in reverse. A probe widget and a counting menu, slipped in
// through the loaders, report draws, failures and the state at destruction. Keys are set in
// ImGui's key array, so they take effect only when a frame is drawn. The last test needs no ImGui
// and fires the window's callbacks by hand.
class FixedConfig final : public IDefaultDirConfig {
public:
  std::string default_path() const override { return "/srv/kelvo/"; }
  SetResult set_default_path(const std::filesystem::path&) override { return {true, ""}; }
};

// Keeps the callbacks it is given, so that a test can play the window and fire events itself.
class RecordingWindow final : public ui_context::InputHandler {
public:
  void set_input_callbacks(const backend::SurfaceInputcallbacks& given) override { callbacks = given; }
  bool is_full_screen() override { return full_screen; }
  void set_full_screen(bool on) override {
    full_screen = on;
    // Counts calls, not changes: a repeated request for the same state still adds one, so a count
    // that stays at 1 proves that no second request was made.
    ++switches;
  }
  backend::SurfaceInputcallbacks callbacks;
  bool full_screen = false;
  int switches = 0;
};

// What the probe widget saw when it was destroyed.
struct Teardown {
  bool destroyed = false;
  bool serializers_cleared = false;
  // Starts at 0, so a test that expects 3 also fails when the probe was never destroyed.
  std::size_t plugins_loaded = 0;
};

class ProbeWidget final : public WidgetInterface {
public:
  // All three pointers are borrowed. The callback and the filter loader are used only when `seen`
  // is set, so a widget that need not report can pass null for all of them.
  ProbeWidget(std::string_view name, Teardown* seen, std::function<bool()> cleared, kelvo::v_filter::FltLoader* filters)
      : WidgetInterface(name), seen_(seen), cleared_(std::move(cleared)), filters_(filters) {}
  ~ProbeWidget() override {
    if (seen_ != nullptr) {
      seen_->destroyed = true;
      // The callback queries the back end and the next line queries the filter loader, so both
      // must still be alive when the last reference to the widget goes.
      seen_->serializers_cleared = cleared_();
      seen_->plugins_loaded = filters_->list_plugins().size();
    }
  }
  // Read on each draw, so setting it between two frames makes the next one fail.
  bool throws = false;

protected:
  void run_widgets() override {
    if (throws) {
      throw std::runtime_error("probe failed");
    }
    ImGui::Text("probe");
  }

private:
  Teardown* seen_;
  std::function<bool()> cleared_;
  kelvo::v_filter::FltLoader* filters_;
};

class CountingMenu final : public MenuInterface {
public:
  explicit CountingMenu(MenuContext context) : MenuInterface("Probe Menu", std::move(context)) {}
  void draw_menu() override {
    // Counted before BeginMenu, so a closed or disabled menu counts as drawn too.
    ++draws;
    if (ImGui::BeginMenu(get_name().c_str(), is_enabled())) {
      // ImGui allows EndMenu only after BeginMenu returned true.
      ImGui::EndMenu();
    }
  }
  int draws = 0;
};

class CountingMenuLoader final : public IMenuLoader {
public:
  explicit CountingMenuLoader(std::shared_ptr<CountingMenu>* out) : out_(out) {}
  void load(const std::shared_ptr<IMenuCollections>& collection) override {
    *out_ = std::make_shared<CountingMenu>(collection->get_context());
    // The collection and the test share the menu, so the test can read its count while the base
    // draws it.
    collection->add_menu(*out_);
  }

private:
  std::shared_ptr<CountingMenu>* out_;
};

// The editor's own widgets, then the probe.
class ProbeLoader final : public ImWidgetLoader {
public:
  ProbeLoader(Teardown* seen, std::shared_ptr<ProbeWidget>* probe) : seen_(seen), probe_(probe) {}
  // The editor's widgets are loaded first, so the probe joins a full layout. The serializer names
  // are gathered here, while the plug-ins can be asked, because the probe's destructor looks them
  // up by name later.
  void load_widgets(const std::shared_ptr<IAppService>& service, LayoutManager& layouts, PopupContext& popups,
                    kelvo::v_filter::FltLoader& filters) override {
    make_widget_loader()->load_widgets(service, layouts, popups, filters);
    IVideoFilterService* serializers = &service->get_backend().get_assets_manager().get_video_filter_service();
    auto names = std::make_shared<std::vector<std::string>>();
    for (auto* plugin : filters.list_plugins()) {
      // The serializer is a temporary that dies with this statement; only the copy of its name is
      // kept.
      names->push_back(plugin->create_serializer()->name);
    }
    *probe_ = std::make_shared<ProbeWidget>(
        "Probe", seen_,
        [serializers, names] {
          // One name that is still registered is enough to answer false. An empty list would
          // answer true, which is why the teardown test also expects three plug-ins.
          for (const auto& name : *names) {
            if (serializers->get_serializer(name)) {
              return false;
            }
          }
          return true;
        },
        &filters);
    // Both the layout and the test own the probe, so its destructor runs only after both have let
    // go.
    layouts.add_widget(*probe_, "");
  }

private:
  Teardown* seen_;
  std::shared_ptr<ProbeWidget>* probe_;
};

class UiBaseTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Set before anything that could open audio is built, so SDL uses its dummy driver and no
    // sound device is needed. The 1 replaces a value already in the environment.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    auto renderer = std::make_unique<backend::Backend>();
    // The device must exist before the renderer is built from it; set_backend then takes over the
    // pair.
    renderer->device = backend::create_device();
    renderer->renderer =
        std::make_unique<backend::RendererImpl>(*renderer->device, KELVO_TEST_BIN_DIR "/resources/materials.json");
    backend::set_backend(std::move(renderer));
    engine = std::make_unique<EngineController>();
    // The application gets a bare pointer to the engine, which stays owned by the fixture and so
    // must be reset after the application.
    app = std::make_unique<AppBackend>(engine.get(), std::make_unique<FixedConfig>());
    service = std::make_shared<AppServiceImpl>(*app, window);
    // The loaders write through these pointers into the fixture's members, so `probe` and `menu`
    // are filled by the time SetUp ends, before a frame is drawn.
    base = std::make_shared<ImContextBase>(service, std::make_unique<ProbeLoader>(&seen, &probe),
                                           std::make_unique<CountingMenuLoader>(&menu), KELVO_TEST_BIN_DIR);
    // The base needs the service when it is made, so the link back can only be set afterwards.
    service->set_ui_base(base);
  }
  void TearDown() override {
    // The test's own handles go first, leaving the base as the last owner of the probe and the
    // menu. They then die inside its teardown, while the application and the plug-ins still exist.
    probe.reset();
    menu.reset();
    base.reset();
    service.reset();
    app.reset();
    engine.reset();
    backend::reset_backend();
  }

  void frame() {
    harness.frame([&] { base->draw(); });
  }
  // A fresh press of `key` while `held` is down, then both released.
  void chord(Key_code held, Key_code key) {
    // The held key goes down one frame early, so `key` is the only new press in the second frame.
    // The whole chord draws three frames, which counts for tests that watch the number of draws.
    harness.io().KeysDown[static_cast<int>(held)] = true;
    frame();
    harness.io().KeysDown[static_cast<int>(key)] = true;
    frame();
    harness.io().KeysDown[static_cast<int>(key)] = false;
    harness.io().KeysDown[static_cast<int>(held)] = false;
    frame();
  }
  // Draws two frames. The one with the key released lets a later press of the same key count as
  // new.
  void press(Key_code key) {
    harness.io().KeysDown[static_cast<int>(key)] = true;
    frame();
    harness.io().KeysDown[static_cast<int>(key)] = false;
    frame();
  }
  std::shared_ptr<WidgetInterface> widget(const char* name) { return base->layout_manager().get_widget(name); }
  // ImGui knows a window only once it has been drawn, so this gives null before its first frame.
  static ImGuiWindow* window_named(const char* name) { return ImGui::FindWindowByName(name); }

  // Declared first, so it already captures while SetUp builds the base and is destroyed after the
  // other members.
  app_test::AppLogCapture log;
  // The presentation test compares the display's size with these numbers.
  test::ImGuiHarness harness{ImVec2(1280, 720)};
  std::unique_ptr<EngineController> engine;
  std::unique_ptr<AppBackend> app;
  std::shared_ptr<RecordingWindow> window = std::make_shared<RecordingWindow>();
  std::shared_ptr<AppServiceImpl> service;
  Teardown seen;
  std::shared_ptr<ProbeWidget> probe;
  std::shared_ptr<CountingMenu> menu;
  std::shared_ptr<ImContextBase> base;
};

TEST_F(UiBaseTest, LoadsTheShippedPluginsFontAndWidgets) {
  EXPECT_EQ(base->filter_loader().list_plugins().size(), 3u);
  IVideoFilterService& serializers = app->get_assets_manager().get_video_filter_service();
  for (auto* plugin : base->filter_loader().list_plugins()) {
    // Both lookups use the names carried by the products themselves, so a plug-in registered under
    // another name would fail here.
    EXPECT_TRUE(serializers.get_serializer(plugin->create_serializer()->name));
    EXPECT_TRUE(serializers.get_deserializer(plugin->create_deserializer()->name));
  }
  EXPECT_TRUE(log->has_line(std::string("Load Font ") + KELVO_TEST_BIN_DIR "/fonts/JBMR.ttf"));
  EXPECT_TRUE(log->has_line("Load Widgets Done"));
  EXPECT_EQ(ImGui::GetIO().Fonts->Fonts.size(), 1);
  EXPECT_EQ(ImGui::GetIO().Fonts->Fonts[0]->FontSize, 16.0F);
  // With no file name ImGui neither loads nor saves window settings by itself.
  EXPECT_EQ(ImGui::GetIO().IniFilename, nullptr);
  EXPECT_EQ(ImGui::GetStyle().FramePadding.y, 4.5F);
  EXPECT_EQ(ImGui::GetStyle().Colors[ImGuiCol_Button].z, 0.38F);
  ASSERT_TRUE(widget("Screen Display") && widget("FPS Meter"));
  EXPECT_TRUE(widget("Screen Display")->is_visible());
  EXPECT_FALSE(widget("FPS Meter")->is_visible());
  EXPECT_EQ(base->layout_manager().get_widgets_of("Debug").size(), 1u);

  // Visibility is only a flag until now; the windows appear with the first frame, which also draws
  // the menu exactly once.
  frame();
  EXPECT_TRUE(test::ImGuiHarness::window_shown("Screen Display"));
  EXPECT_TRUE(test::ImGuiHarness::window_shown("Probe"));
  EXPECT_FALSE(test::ImGuiHarness::window_shown("FPS Meter"));
  EXPECT_EQ(menu->draws, 1);
}

TEST_F(UiBaseTest, AltFEntersPresentationModeAndEscapeRestoresTheLayout) {
  frame();
  press(Key_code::Escape); // not in presentation mode: nothing
  EXPECT_FALSE(base->is_presentation());
  EXPECT_EQ(window->switches, 0);

  chord(Key_code::LeftAlt, Key_code::F);
  ASSERT_TRUE(base->is_presentation());
  EXPECT_TRUE(window->full_screen);
  // The count is taken after a full frame in presentation mode, so the next frame alone decides
  // whether the menu bar is still drawn.
  frame();
  const int menu_draws = menu->draws;
  frame();
  EXPECT_EQ(menu->draws, menu_draws); // no menu bar in presentation mode
  EXPECT_TRUE(test::ImGuiHarness::window_shown("Screen Display"));
  EXPECT_FALSE(test::ImGuiHarness::window_shown("Probe"));
  ImGuiWindow* display = window_named("Screen Display");
  EXPECT_TRUE(display->Flags & ImGuiWindowFlags_NoTitleBar);
  EXPECT_EQ(display->Pos.x, 0.0F);
  EXPECT_EQ(display->Pos.y, 0.0F);
  EXPECT_EQ(display->Size.x, 1280.0F);
  EXPECT_EQ(display->Size.y, 720.0F);

  chord(Key_code::RightAlt, Key_code::F); // already on: nothing
  EXPECT_TRUE(base->is_presentation());
  // Still the one switch from the first chord: the second did not ask the window again.
  EXPECT_EQ(window->switches, 1);

  press(Key_code::Escape);
  EXPECT_FALSE(base->is_presentation());
  EXPECT_FALSE(window->full_screen);
  EXPECT_FALSE(base->is_fitting_screen_display());
  frame();
  EXPECT_TRUE(widget("Probe")->is_visible());
  // It was hidden before the mode began, so leaving restores the earlier visibility instead of
  // showing every widget.
  EXPECT_FALSE(widget("FPS Meter")->is_visible());
  EXPECT_TRUE(test::ImGuiHarness::window_shown("Probe"));
  // The display is back in the layout with its title bar, not over the whole viewport.
  display = window_named("Screen Display");
  EXPECT_FALSE(display->Flags & ImGuiWindowFlags_NoTitleBar);
  // The area must be below 1280 x 720 = 921600, so matching the viewport in only one direction is
  // accepted.
  EXPECT_LT(display->Size.x * display->Size.y, 1280.0F * 720.0F);
  EXPECT_GT(menu->draws, menu_draws);
}

TEST_F(UiBaseTest, AWidgetAddedDuringPresentationModeIsShownAfterIt) {
  service->set_presentation_mode(true);
  frame();
  auto late = std::make_shared<ProbeWidget>("Late", nullptr, nullptr, nullptr);
  // Hidden before it is added, so its being visible later can come only from leaving the mode. The
  // layout had no state to remember for it when the mode began.
  late->set_visible(false);
  base->layout_manager().add_widget(late, "");
  ASSERT_NO_THROW(service->set_presentation_mode(false));
  EXPECT_TRUE(late->is_visible());
  EXPECT_TRUE(widget("Probe")->is_visible());
  frame();
  EXPECT_TRUE(test::ImGuiHarness::window_shown("Late"));
}

// Leaving presentation mode reads the window settings back; an empty or missing settings file is ignored.
TEST_F(UiBaseTest, LeavingPresentationModeIgnoresAnEmptyOrMissingSettingsFile) {
  for (const bool present : {true, false}) {
    service->set_presentation_mode(true);
    // Removed in both rounds, so a file left from entering the mode or from an earlier run cannot
    // supply settings.
    std::filesystem::remove("Init_Settings.ini");
    if (present) {
      // Opening the stream creates the file with no content, and the temporary closes it at the
      // end of the statement.
      std::ofstream("Init_Settings.ini").flush();
    }
    ASSERT_NO_THROW(service->set_presentation_mode(false));
    EXPECT_TRUE(widget("Probe")->is_visible());
    frame();
  }
  std::filesystem::remove("Init_Settings.ini");
}

TEST_F(UiBaseTest, PresentationLayoutLeavesOnlyTheScreenDisplayActive) {
  // Called on the base directly, without the service, so only the layout's part of the mode is
  // tested.
  base->enter_presentation_layout();
  EXPECT_FALSE(menu->is_enabled());
  for (const auto& each : base->layout_manager().get_widgets()) {
    // Compares two truth values: the display must be active and each other widget must not be. The
    // name is printed on failure.
    EXPECT_EQ(each->is_active(), each->get_name() == "Screen Display") << each->get_name();
  }
  base->leave_presentation_layout();
  EXPECT_TRUE(menu->is_enabled());
  for (const auto& each : base->layout_manager().get_widgets()) {
    EXPECT_TRUE(each->is_active()) << each->get_name();
  }
}

TEST_F(UiBaseTest, AFailingWidgetIsCaughtAndTheFrameGoesOn) {
  frame();
  probe->throws = true;
  ASSERT_NO_THROW(frame());
  // One throw is counted once and shows up as the pop-up checked next, instead of leaving draw().
  EXPECT_EQ(base->frame_guard().caught(), 1u);
  EXPECT_EQ(base->popup_context().front_title(), "error");
  EXPECT_EQ(menu->draws, 2); // the steps after the failing one still ran
}

TEST_F(UiBaseTest, TeardownClearsTheSerializersBeforeTheWidgetsAndUnloadsPluginsLast) {
  frame();
  probe.reset();
  menu.reset();
  // Only the base is reset; the service and the application live on, so the probe can still query
  // the serializers.
  base.reset();
  EXPECT_TRUE(seen.destroyed);
  EXPECT_TRUE(seen.serializers_cleared);
  EXPECT_EQ(seen.plugins_loaded, 3u); // widgets go while the plug-ins' libraries are still loaded
  const auto lines = log->lines();
  // Gives the index of the first matching line, or the number of lines when there is none. A
  // missing line thus fails the comparison in which it stands on the left, and the last check
  // covers the final message.
  const auto at = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) - lines.begin(); };
  EXPECT_LT(at("Deleting ImContext Base"), at("Removed Video Filters"));
  EXPECT_LT(at("Removed Video Filters"), at("Clearing All V Filter Serializers"));
  EXPECT_LT(at("Clearing All V Filter Serializers"), static_cast<long>(lines.size()));
}

// Window input reaches the ImGui pass only once its callbacks are given, and nothing after they are taken away.
TEST(InputRedirector, DropsEventsUntilTheTargetIsSetAndAfterItIsCleared) {
  auto window = std::make_shared<RecordingWindow>();
  SimpleInputRedirector redirector(window);
  // Puts the redirector's callbacks into the window, where they stay for the whole test; only the
  // target behind them changes.
  redirector.init_callbacks();
  ASSERT_TRUE(window->callbacks.on_key && window->callbacks.on_char);
  std::vector<std::string> seen;
  // No target is set yet, so this press must leave no entry in `seen`.
  window->callbacks.on_key(Key_code::A, input::Key_action{});
  backend::SurfaceInputcallbacks target;
  target.on_key = [&](Key_code code, input::Key_action) { seen.push_back("key " + std::to_string(int(code))); };
  target.on_cursor = [&](double x, double y) { seen.push_back("cursor " + std::to_string(int(x + y))); };
  redirector.set_target(target);
  window->callbacks.on_key(Key_code::F, input::Key_action{});
  window->callbacks.on_cursor(3, 4);
  window->callbacks.on_scroll(1, 1); // the target has none: dropped
  redirector.clear_target();
  window->callbacks.on_key(Key_code::A, input::Key_action{});
  // Only the two events between setting and clearing the target remain: F has code 5, and 3 + 4
  // gives 7. The presses of A before and after would show as extra entries.
  EXPECT_EQ(seen, (std::vector<std::string>{"key 5", "cursor 7"}));
}

} // namespace
