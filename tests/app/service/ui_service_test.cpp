// The user-interface service over a real pop-up queue and layout manager: boxes queued in order, the
// presentation layout, and the widgets' state saved into and loaded from a folder.

#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "../workspace/log_sink.h"
#include "app/services/ui_service.h"

namespace service_test {
namespace {

using namespace ostrel::kelvo;
namespace fs = std::filesystem;

// Writes one file of its own name into the folder it is given.
class NotedWidget final : public WidgetInterface {
public:
  explicit NotedWidget(std::string_view name) : WidgetInterface(name) {}
  void save(const fs::path& folder) override {
    saved.push_back(folder);
    // The stream does not create the folder, and a failed open would pass silently. The file
    // therefore turns up on disk only if the folder was there before the widget was asked to save.
    std::ofstream(folder / (get_name() + ".json")) << "{}";
  }
  void load(const fs::path& folder) override { loaded.push_back(folder); }
  std::vector<fs::path> saved;
  std::vector<fs::path> loaded;

protected:
  void run_widgets() override {}
};

// Pairs a real pop-up queue and layout manager with layout switches that are only noted by name,
// in call order, so a test can tell what the service passed on.
class QueueBase final : public IContextBase {
public:
  PopupContext& popup_context() override { return popups; }
  LayoutManager& layout_manager() override { return layouts; }
  const TaskPopups& task_popups() override { return makers; }
  void enter_presentation_mode() override {}
  void leave_presentation_mode() override {}
  void enter_presentation_layout() override { calls.push_back("enter layout"); }
  void leave_presentation_layout() override { calls.push_back("leave layout"); }

  PopupContext popups{nullptr};
  LayoutManager layouts;
  TaskPopups makers;
  std::vector<std::string> calls;
};

class UiServiceTest : public ::testing::Test {
protected:
  // The random suffix keeps runs at the same time out of each other's folders. Both widgets go to
  // the layout manager and stay in `widgets` too, so a test can read afterwards which folders each
  // was handed.
  void SetUp() override {
    std::random_device random;
    dir = fs::temp_directory_path() / ("kelvo_ui_service_" + std::to_string(random()));
    fs::create_directories(dir);
    for (const char* name : {"Screen Display", "Camera Move"}) {
      widgets.push_back(std::make_shared<NotedWidget>(name));
      base.layouts.add_widget(widgets.back(), "View");
    }
  }
  void TearDown() override { fs::remove_all(dir); }

  workspace_test::ProcessLog log;
  QueueBase base;
  std::vector<std::shared_ptr<NotedWidget>> widgets;
  fs::path dir;
};

TEST_F(UiServiceTest, BoxesQueueInOrderAndLayoutsGoToTheBase) {
  ui::UIService service(&base);
  bool answered = false;
  // No frame is run in this test, so nobody can press a button: `answered` has to stay false and
  // all three boxes stay in the queue.
  service.show_notification({"Saved", "Workspace saved", "OK", std::nullopt}, [&](bool) { answered = true; });
  // A box without a callback is queued like the others.
  service.show_input_box({"Name", {{"Name", 0}}, "OK", "Cancel"}, nullptr);
  service.show_notification({"Later", "Shown after the others", "OK", "No"}, nullptr);
  EXPECT_EQ(base.popups.size(), 3u);
  EXPECT_EQ(base.popups.front_title(), "Saved") << "the first box opens first; the others wait";
  EXPECT_FALSE(answered);

  service.enter_presentation_layout();
  service.leave_presentation_layout();
  EXPECT_EQ(base.calls, (std::vector<std::string>{"enter layout", "leave layout"}));

  // A file request ends in an error line in the log and adds no box, so the queue still holds
  // three.
  service.select_file({});
  EXPECT_TRUE(log.contains("error UIService Impl Not Currently Handling Select File"));
  EXPECT_EQ(base.popups.size(), 3u);
}

TEST_F(UiServiceTest, SaveMakesTheFolderOnceThenEveryWidgetSavesIntoIt) {
  ui::UIService service(&base);
  // Neither `Show` nor `tool_ui` exists yet, so the save has to create the parent as well.
  const fs::path folder = dir / "Show" / "tool_ui";
  service.save_widgets(folder.string());
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_TRUE(log.contains("info Directory Created " + folder.string()));
  EXPECT_TRUE(log.contains("info Saving Workspace for UI " + folder.string()));
  EXPECT_TRUE(log.contains("debug Save Widget Screen Display"));
  EXPECT_TRUE(log.contains("debug Save Widget Camera Move"));
  EXPECT_TRUE(fs::exists(folder / "Camera Move.json"));

  service.save_widgets(folder.string());
  // The first and the last match being at the same place means a single line. The check above
  // already proved there is at least one, so the second save logged no creation.
  EXPECT_EQ(log.text().find("Directory Created"), log.text().rfind("Directory Created")) << "made once";
  for (const auto& widget : widgets) {
    // Two entries for each widget: finding the folder already there does not stop the second save.
    EXPECT_EQ(widget->saved, (std::vector<fs::path>{folder, folder}));
  }

  service.load_widgets(folder.string());
  EXPECT_TRUE(log.contains("info Loading Workspace for UI " + folder.string()));
  for (const auto& widget : widgets) {
    EXPECT_EQ(widget->loaded, (std::vector<fs::path>{folder}));
  }
}

TEST_F(UiServiceTest, AFolderThatCannotBeMadeSavesNoWidget) {
  std::ofstream(dir / "plain") << "not a folder";
  // The parent is a regular file, so the file system itself refuses the folder and its exception
  // reaches the caller.
  const fs::path under_file = dir / "plain" / "tool_ui";
  ui::UIService service(&base);
  EXPECT_THROW(service.save_widgets(under_file.string()), fs::filesystem_error);

  // Creation that reports nothing made, with no folder there afterwards.
  ui::UIService refusing(&base, [](const fs::path&) { return false; });
  const fs::path folder = dir / "never";
  try {
    refusing.save_widgets(folder.string());
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    // `fs::filesystem_error` also derives from `std::runtime_error` and would be caught here; the
    // exact text shows that this is the service's own error.
    EXPECT_EQ(std::string(e.what()), "Cannot Create Directory for UI " + folder.string());
  }
  EXPECT_TRUE(log.contains("error Cannot Create Directory for UI " + folder.string()));
  // The log covers both attempts, so neither got as far as announcing the save, and below no
  // widget was handed a folder by either.
  EXPECT_FALSE(log.contains("Saving Workspace for UI"));
  for (const auto& widget : widgets) {
    EXPECT_TRUE(widget->saved.empty());
  }
}

} // namespace
} // namespace service_test
