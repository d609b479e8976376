// Drawn frames in a headless ImGui context: boxes the user-interface service queues show one after the other,
// and the main-menu set draws its menus in the main menu bar in registration order.

#include <gtest/gtest.h>

#include "app/main_menu_set.h"
#include "app/services/ui_service.h"
#include "tests/app/ui/popups/imgui_harness.h"

namespace service_test {
namespace {

using namespace ostrel::kelvo;

// The least a UIService needs behind it: a real pop-up queue, with presentation calls that do
// nothing. The members are public so the test can run the queue and read its size directly.
class QueueBase final : public IContextBase {
public:
  PopupContext& popup_context() override { return popups; }
  LayoutManager& layout_manager() override { return layouts; }
  const TaskPopups& task_popups() override { return makers; }
  void enter_presentation_mode() override {}
  void leave_presentation_mode() override {}
  void enter_presentation_layout() override {}
  void leave_presentation_layout() override {}

  PopupContext popups{nullptr};
  LayoutManager layouts;
  TaskPopups makers;
};

TEST(DrawnService, ANotificationQueuedBehindAnotherShowsOnceThatOneCloses) {
  // Declared first and so destroyed last, which keeps the ImGui context alive for the objects
  // below.
  ostrel::test::ImGuiHarness ui;
  QueueBase base;
  ui::UIService service(&base);
  std::vector<std::string> answers;
  // Without a fourth text the box has one button, and the callback ignores its argument. The
  // second box has both, so its callback records which one was pressed.
  service.show_notification({"First Box", "Saved", "OK", std::nullopt}, [&](bool) { answers.push_back("first"); });
  service.show_notification({"Second Box", "Loaded", "Fine", "Undo"},
                            [&](bool yes) { answers.push_back(yes ? "second yes" : "second no"); });
  // Runs the queue inside every frame the harness draws, clicks included; without it no box would
  // be drawn or closed.
  const auto step = [&] { base.popups.run(); };
  ui.frames(2, step);
  EXPECT_TRUE(ui.shows("Saved"));
  EXPECT_FALSE(ui.shows("Loaded"));
  ui.click_label("First Box", "OK", step);
  ui.frames(2, step);
  EXPECT_TRUE(ui.shows("Loaded"));
  ui.click_label("Second Box", "Undo", step);
  // "Undo" is the refusing button, so the callback gets false and adds "second no". Two entries
  // also show that each callback ran once.
  EXPECT_EQ(answers, (std::vector<std::string>{"first", "second no"}));
  EXPECT_EQ(base.popups.size(), 0u);
}

// Writes its name to the test's list each time it draws, so the list shows both which menus were
// drawn and in what order.
class NamedMenu final : public MenuInterface {
public:
  NamedMenu(std::string name, MenuContext context, std::vector<std::string>& drawn)
      : MenuInterface(std::move(name), std::move(context)), drawn_(drawn) {}
  void draw_menu() override {
    if (!is_enabled()) {
      return;
    }
    // Noted before BeginMenu, which returns true just while the menu is open; a closed menu in the
    // bar counts as drawn too. EndMenu may be called only after a true result.
    drawn_.push_back(get_name());
    if (ImGui::BeginMenu(get_name().c_str())) {
      ImGui::EndMenu();
    }
  }

private:
  std::vector<std::string>& drawn_;
};

class TwoMenus final : public IMenuLoader {
public:
  TwoMenus(std::vector<std::string>& drawn, MenuContext& seen) : drawn_(drawn), seen_(seen) {}
  void load(const std::shared_ptr<IMenuCollections>& collection) override {
    // Copied out during loading, so the test can check that the context already holds the layout
    // manager and the pop-up queue when the menus are built.
    seen_ = collection->get_context();
    for (const char* name : {"File", "Presentation"}) {
      collection->add_menu(std::make_shared<NamedMenu>(name, collection->get_context(), drawn_));
    }
  }

private:
  std::vector<std::string>& drawn_;
  MenuContext& seen_;
};

TEST(DrawnService, MenusDrawInTheMenuBarInOrderWhileEnabled) {
  ostrel::test::ImGuiHarness ui;
  LayoutManager layouts;
  PopupContext popups{nullptr};
  std::vector<std::string> drawn;
  MenuContext seen;
  // The menus keep a reference to `drawn`, which is therefore declared before the collection and
  // outlives it.
  auto menus = make_menu_collection(&layouts, &popups, nullptr, std::make_unique<TwoMenus>(drawn, seen));
  EXPECT_EQ(seen.layout_manager, &layouts);
  EXPECT_EQ(seen.popup_context, &popups);
  ASSERT_EQ(menus->menus().size(), 2u);
  EXPECT_EQ(menus->menus()[0]->get_name(), "File");

  ui.frame([&] { menus->draw_menu_bar(); });
  EXPECT_EQ(drawn, (std::vector<std::string>{"File", "Presentation"}));
  EXPECT_TRUE(ui.shows("File"));
  EXPECT_TRUE(ui.shows("Presentation"));

  menus->disable_menus();
  // Drops the names of the first frame, so an empty list afterwards means the disabled menus added
  // nothing.
  drawn.clear();
  ui.frame([&] { menus->draw_menu_bar(); });
  EXPECT_TRUE(drawn.empty());
  EXPECT_FALSE(ui.shows("Presentation"));
  menus->enable_menus();
  ui.frame([&] { menus->draw_menu_bar(); });
  EXPECT_EQ(drawn, (std::vector<std::string>{"File", "Presentation"}));
}

} // namespace
} // namespace service_test
