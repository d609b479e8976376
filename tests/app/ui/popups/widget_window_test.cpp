// Widget windows (the frame step's switches, rectangles) and the layout manager (registry, the two layouts, and
// the tiling that stands in for docking).

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include "app/ui/layout_manager.h"
#include "base/logger.h"
#include "tests/app/ui/popups/imgui_harness.h"

namespace ostrel::kelvo {
namespace {

// Checks widget windows and the layout manager in drawn ImGui frames, by counting hook calls and
// reading back rectangles. CountingWidget counts how often run() reaches the body and the input
// hook; a widget's rectangle is read after a frame in which it ran. Registry fills a manager with
// eight widgets, and the tests switch layouts on it, list the visible names and look widgets up.
// Tiling is first checked as a plain calculation from names and an area, then its rectangles are
// compared with those of windows drawn through run_widgets().
class CountingWidget : public WidgetInterface {
public:
  explicit CountingWidget(std::string_view name) : WidgetInterface(name) {}
  int bodies = 0;
  int inputs = 0;

protected:
  void run_widgets() override { ++bodies; }
  void input() override { ++inputs; }
};
// Adds nothing but a second dynamic type, so that a lookup by exact class can tell it from its
// base.
class OtherWidget : public CountingWidget {
public:
  using CountingWidget::CountingWidget;
};

TEST(WidgetWindow, SwitchesDecideBodyInputAndWindow) {
  test::ImGuiHarness ui;
  struct Case {
    bool visible, active;
    int bodies, inputs;
    bool window;
  };
  const Case cases[] = {
      {true, true, 1, 1, true},
      {false, true, 0, 1, false}, // hidden but active: input still runs
      {true, false, 0, 0, true},  // inactive: the frame shows, nothing inside
      {false, false, 0, 0, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets its own name, W0 to W3, because ImGui keeps window state by name and one
    // harness serves all four.
    CountingWidget widget("W" + std::to_string(n++));
    widget.set_visible(c.visible);
    widget.set_active(c.active);
    ui.frame([&] { widget.run(); });
    EXPECT_EQ(widget.bodies, c.bodies) << widget.get_name();
    EXPECT_EQ(widget.inputs, c.inputs) << widget.get_name();
    EXPECT_EQ(test::ImGuiHarness::window_shown(widget.get_name()), c.window) << widget.get_name();
  }
}

TEST(WidgetWindow, ACollapsedWindowKeepsItsLastRectangleAndSkipsItsBody) {
  test::ImGuiHarness ui;
  CountingWidget widget("Collapsing");
  widget.set_rect(WindowRect{100, 50, 300, 200});
  ui.frames(2, [&] { widget.run(); });
  EXPECT_EQ(widget.get_rect().x, 100U);
  EXPECT_EQ(widget.get_rect().width, 300U);
  const int bodies = widget.bodies;
  // Both calls find the window by name and would do nothing before it has been drawn once. The
  // window moves to 400, yet the remembered x must stay 100, and the body count must not rise in
  // either frame.
  ui.frame([&] {
    ImGui::SetWindowCollapsed("Collapsing", true);
    ImGui::SetWindowPos("Collapsing", ImVec2(400, 400));
    widget.run();
  });
  ui.frame([&] { widget.run(); });
  EXPECT_EQ(widget.bodies, bodies);
  EXPECT_EQ(widget.get_rect().x, 100U);
  EXPECT_FALSE(widget.is_docked());
}

TEST(WidgetWindow, PositionsLeftOfOrAboveTheDisplayAreHeldAtZero) {
  // A negative position becomes 0 and the width is not reduced by the part cut off: 100.7 from x
  // -20.5 gives 100. Fractions are dropped (12.9 gives 12) and a negative width gives 0.
  EXPECT_EQ(rect_from(-20.5F, -3.0F, 100.7F, 50.0F).x, 0U);
  EXPECT_EQ(rect_from(-20.5F, -3.0F, 100.7F, 50.0F).y, 0U);
  EXPECT_EQ(rect_from(-20.5F, -3.0F, 100.7F, 50.0F).width, 100U);
  EXPECT_EQ(rect_from(12.9F, 7.2F, -4.0F, 1e30F).x, 12U);
  EXPECT_EQ(rect_from(12.9F, 7.2F, -4.0F, 1e30F).width, 0U);

  test::ImGuiHarness ui;
  CountingWidget widget("Dragged Off");
  ui.frame([&] { widget.run(); });
  ui.frame([&] {
    ImGui::SetWindowPos("Dragged Off", ImVec2(-40, -10));
    widget.run();
  });
  EXPECT_EQ(widget.get_rect().x, 0U);
  EXPECT_EQ(widget.get_rect().y, 0U);
  EXPECT_GT(widget.get_rect().width, 0U);
}

struct Registry {
  Registry() {
    for (const char* name : {"Camera Move Widget", "Screen Display", "Video Player", "SceneGraph", "Workspace Assets",
                             "Object Properties", "Skybox"}) {
      add(name, std::string(name) == "Camera Move Widget" ? "screen" : "");
    }
    // The one widget of the derived class is kept as a member, so tests can switch it directly;
    // the manager shares ownership.
    fps = std::make_shared<OtherWidget>("FPS Meter");
    layouts.add_widget(fps, "Debug");
  }
  void add(const std::string& name, const std::string& category) {
    layouts.add_widget(std::make_shared<CountingWidget>(name), category);
  }
  std::vector<std::string> visible() const {
    std::vector<std::string> names;
    for (const auto& widget : layouts.get_widgets()) {
      if (widget->is_visible()) {
        names.push_back(widget->get_name());
      }
    }
    return names;
  }
  LayoutManager layouts;
  std::shared_ptr<OtherWidget> fps;
};

TEST(LayoutManager, LayoutsShowAndHideByTheTable) {
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
  // The pattern leaves just the message text, so a captured line begins with the message itself.
  sink->set_pattern("%v");
  utils::get_logger()->sinks().push_back(sink);
  Registry r;
  EXPECT_EQ(r.layouts.get_current_layout(), "Standard Minimal");
  EXPECT_EQ(r.layouts.get_layouts(), (std::vector<std::string>{"Standard Minimal", "Creator"}));

  r.layouts.apply_layout("Standard Minimal");
  EXPECT_EQ(r.visible(), (std::vector<std::string>{"Camera Move Widget", "Screen Display", "Video Player"}));
  r.fps->set_visible(true);
  r.layouts.apply_layout("Creator");
  EXPECT_EQ(r.layouts.get_current_layout(), "Creator");
  EXPECT_EQ(r.visible(), (std::vector<std::string>{"Camera Move Widget", "Screen Display", "Video Player", "SceneGraph",
                                                   "Workspace Assets", "Object Properties", "FPS Meter"}));
  // Layout names are case-sensitive and an unknown one changes nothing.
  r.layouts.apply_layout("creator");
  r.layouts.apply_layout("Standard Minimal");
  EXPECT_FALSE(r.fps->is_visible());
  r.layouts.apply_layout("creator");
  EXPECT_EQ(r.layouts.get_current_layout(), "Standard Minimal");
  const auto lines = sink->last_formatted();
  // Five calls were made, but the two with the unknown name log nothing, so three lines remain.
  EXPECT_EQ(lines.size(), 3U);
  // The formatted line ends with a line break, so just its first 32 characters are compared.
  EXPECT_EQ(lines.back().substr(0, 32), "Applying Layout Standard Minimal");
  auto& sinks = utils::get_logger()->sinks();
  sinks.erase(std::remove(sinks.begin(), sinks.end(), sink), sinks.end());

  LayoutManager few; // a layout naming widgets that are not registered skips them
  auto only = std::make_shared<CountingWidget>("Screen Display");
  few.add_widget(only, "Screen");
  only->set_visible(false);
  few.apply_layout("Creator");
  EXPECT_TRUE(only->is_visible());
}

TEST(LayoutManager, LookupsByNameCategoryAndExactClass) {
  Registry r;
  EXPECT_EQ(r.layouts.get_widget("Skybox")->get_name(), "Skybox");
  EXPECT_EQ(r.layouts.get_widget("skybox"), nullptr);
  EXPECT_TRUE(r.layouts.get_widgets_of("Screen").empty());
  EXPECT_EQ(r.layouts.get_widgets_of("screen").size(), 1U);
  EXPECT_EQ(r.layouts.find_widget(typeid(OtherWidget)).lock(), r.fps);
  EXPECT_EQ(r.layouts.find_widget(typeid(CountingWidget)).lock()->get_name(), "Camera Move Widget");
  // Every registered widget derives from this class, but the match is on the exact class, so none
  // is found.
  EXPECT_TRUE(r.layouts.find_widget(typeid(WidgetInterface)).expired());
  // Adding the same widget again makes a second entry: 2 in its category and 9 instead of 8 in
  // all.
  r.layouts.add_widget(r.fps, "Debug");
  EXPECT_EQ(r.layouts.get_widgets_of("Debug").size(), 2U);
  EXPECT_EQ(r.layouts.get_widgets().size(), 9U);
}

// Touching edges do not count: a tile from 0 with width 10 and one starting at 10 give 10 < 10,
// which is false.
bool overlap(const WindowRect& a, const WindowRect& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

TEST(LayoutManager, TilingPutsTheScreenDisplayCentralAndCoversTheAreaWithoutOverlap) {
  // The area starts at y 19 and is 701 high, so no tile may reach past y 720.
  const WorkArea area{0, 19, 1280, 701};
  const std::vector<std::vector<std::string>> sets{
      {"Camera Move Widget", "Screen Display", "Video Player"},
      {"Camera Move Widget", "Screen Display", "Video Player", "SceneGraph", "Workspace Assets", "Object Properties",
       "FPS Meter"},
      {"Screen Display"},
      {"FPS Meter", "Skybox"}, // no screen display: the others still tile
  };
  for (const auto& names : sets) {
    const auto placed = tile_windows(names, area);
    ASSERT_EQ(placed.size(), names.size());
    std::uint64_t covered = 0;
    for (std::size_t i = 0; i < placed.size(); ++i) {
      EXPECT_EQ(placed[i].first, names[i]);
      const WindowRect& r = placed[i].second;
      covered += r.width * r.height;
      EXPECT_GE(r.y, 19U);
      EXPECT_LE(r.x + r.width, 1280U);
      EXPECT_LE(r.y + r.height, 720U);
      for (std::size_t j = i + 1; j < placed.size(); ++j) {
        EXPECT_FALSE(overlap(r, placed[j].second)) << names[i] << " / " << names[j];
      }
      if (names[i] == "Screen Display") {
        // The check passes when the tile covers more than 22.5% of the area: twice its size must
        // exceed 403,776, which is 45% of 897,280.
        EXPECT_GT(r.width * r.height * 2, 1280U * 701U * 0.45) << "the scene gets the largest share";
        EXPECT_EQ(r.y, 19U);
      }
    }
    if (std::find(names.begin(), names.end(), "Screen Display") != names.end()) {
      // Tiles that stay inside the area, do not overlap and add up to its full size leave no gap.
      // Sets without the screen display are not held to this sum.
      EXPECT_EQ(covered, 1280U * 701U);
    }
  }
  const auto creator = tile_windows(sets[1], area);
  EXPECT_LT(creator[3].second.x, creator[1].second.x); // scene graph left of the scene
  EXPECT_GT(creator[0].second.x, creator[1].second.x); // camera moves right of it
  EXPECT_GT(creator[2].second.y, creator[1].second.y); // video player below it
  EXPECT_EQ(creator[2].second.x, creator[1].second.x);
}

TEST(LayoutManager, DrawnWindowsTakeTheirTilesAndAreTiledAgainWhenTheVisibleSetChanges) {
  test::ImGuiHarness ui(ImVec2(1280, 720));
  Registry r;
  r.layouts.apply_layout("Standard Minimal");
  auto frame = [&] { r.layouts.run_widgets(); };
  ui.frames(2, frame);
  // The frame body draws nothing but the widgets, so the expected area begins at y 0 and takes the
  // full 720.
  auto tiles = tile_windows({"Camera Move Widget", "Screen Display", "Video Player"}, WorkArea{0, 0, 1280, 720});
  auto screen = r.layouts.get_widget("Screen Display");
  EXPECT_EQ(screen->get_rect().x, tiles[1].second.x);
  EXPECT_EQ(screen->get_rect().width, tiles[1].second.width);
  EXPECT_EQ(screen->get_rect().height, tiles[1].second.height);

  r.layouts.apply_layout("Creator");
  ui.frames(2, frame);
  EXPECT_GT(screen->get_rect().x, tiles[1].second.x) << "the scene graph column now sits left of the scene";
  EXPECT_TRUE(test::ImGuiHarness::window_shown("Object Properties"));

  r.fps->set_visible(true); // from the Widgets menu
  ui.frames(2, frame);
  EXPECT_TRUE(test::ImGuiHarness::window_shown("FPS Meter"));
  EXPECT_GT(r.fps->get_rect().height, 0U);
  EXPECT_GE(r.fps->get_rect().x, screen->get_rect().x + screen->get_rect().width);
}

} // namespace
} // namespace ostrel::kelvo
