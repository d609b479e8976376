// The standard widget set: eight widgets in order, under their categories, three shown, each finding the others
// by class; widgets of other folders come through makers, and a missing maker leaves only its widget out.

#include <gtest/gtest.h>

#include "app/plugin_host/flt_loader.h"
#include "app/ui/layout_manager.h"
#include "app/widgets/screen_display.h"
#include "app/widgets/skybox_ui.h"
#include "app/widgets/std_widget_loader.h"
#include "tests/app/workspace/log_sink.h"

namespace menus_test {
namespace {

using namespace ostrel::kelvo;

class StandIn : public WidgetInterface {
public:
  using WidgetInterface::WidgetInterface;

protected:
  void run_widgets() override {}
};
class GraphStandIn final : public StandIn {
  using StandIn::StandIn;
};
class PlayerStandIn final : public StandIn {
public:
  PlayerStandIn(std::string_view name, v_filter::FltLoader& filters) : StandIn(name), filters(&filters) {}
  // Not owned. The test compares this address with its own local to show that the very same loader
  // was handed through.
  v_filter::FltLoader* filters;
};

std::vector<std::string> names_of(const std::vector<std::shared_ptr<WidgetInterface>>& widgets) {
  std::vector<std::string> names;
  for (const auto& widget : widgets) {
    names.push_back(widget->get_name());
  }
  return names;
}

TEST(StdWidgetLoader, MakesTheEightWidgetsUnderTheirCategoriesWithThreeShown) {
  // The screen display, skybox and FPS meter are not assigned below yet are expected in the
  // result, so their makers come from this table.
  StdWidgetMakers makers = standard_widget_makers();
  makers.scene_graph = &make_widget<GraphStandIn>;
  makers.assets = &make_widget<StandIn>;
  makers.properties = &make_widget<StandIn>;
  makers.camera_move = &make_widget<StandIn>;
  makers.video_player = [](std::string_view name, v_filter::FltLoader& filters) {
    return std::make_shared<PlayerStandIn>(name, filters);
  };
  LayoutManager layouts;
  PopupContext popups(nullptr);
  v_filter::FltLoader filters("/no/such/plugins"); // only handed on, never loaded here
  StdWidgetLoader loader(makers);
  loader.load_widgets(nullptr, layouts, popups, filters);

  EXPECT_EQ(names_of(layouts.get_widgets()),
            (std::vector<std::string>{"SceneGraph", "Screen Display", "Workspace Assets", "Object Properties",
                                      "Camera Move Widget", "Skybox", "Video Player", "FPS Meter"}));
  // Categories are case-sensitive: "screen" and "Screen" hold different widgets.
  EXPECT_EQ(names_of(layouts.get_widgets_of("screen")), std::vector<std::string>{"Camera Move Widget"});
  EXPECT_EQ(names_of(layouts.get_widgets_of("Debug")), std::vector<std::string>{"FPS Meter"});
  EXPECT_EQ(names_of(layouts.get_widgets_of("Screen")), std::vector<std::string>{"Screen Display"});
  // Eight widgets less the three in named categories leaves five under the empty one.
  EXPECT_EQ(layouts.get_widgets_of("").size(), 5U);
  std::vector<std::string> visible;
  for (const auto& widget : layouts.get_widgets()) {
    // Hidden widgets are active too; being active and being visible are separate states.
    EXPECT_TRUE(widget->is_active());
    EXPECT_EQ(widget->popup_context(), &popups);
    if (widget->is_visible()) {
      visible.push_back(widget->get_name());
    }
  }
  EXPECT_EQ(visible, (std::vector<std::string>{"Screen Display", "Camera Move Widget", "Video Player"}));
  EXPECT_EQ(layouts.get_current_layout(), "Standard Minimal");

  auto skybox = std::dynamic_pointer_cast<SkyboxUI>(layouts.get_widget("Skybox"));
  ASSERT_TRUE(skybox);
  EXPECT_EQ(skybox->find_widget<ScreenDisplay>(), layouts.get_widget("Screen Display"));
  // Every widget derives from WidgetInterface, so a lookup that accepted base classes would return
  // one here.
  EXPECT_EQ(skybox->find_widget<WidgetInterface>(), nullptr) << "exact class only";
  auto player = std::dynamic_pointer_cast<PlayerStandIn>(layouts.get_widget("Video Player"));
  ASSERT_TRUE(player);
  EXPECT_EQ(player->filters, &filters);
}

TEST(StdWidgetLoader, WidgetsWithoutAMakerAreLeftOut) {
  // Created before the load so that the warning falls within what it captures.
  workspace_test::ProcessLog log;
  LayoutManager layouts;
  PopupContext popups(nullptr);
  StdWidgetMakers makers;
  makers.screen_display = &make_widget<ScreenDisplay>;
  makers.fps_meter = &make_widget<StandIn>;
  StdWidgetLoader loader(makers);
  v_filter::FltLoader filters("/no/such/plugins");
  loader.load_widgets(nullptr, layouts, popups, filters);
  // The two that have makers keep their relative order from the full set.
  EXPECT_EQ(names_of(layouts.get_widgets()), (std::vector<std::string>{"Screen Display", "FPS Meter"}));
  EXPECT_TRUE(log.contains("warning Widget SceneGraph Not Available"));
}

} // namespace
} // namespace menus_test
