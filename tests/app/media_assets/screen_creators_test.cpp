// Window and monitor creators over real X windows (Xvfb in tests).

#include <gtest/gtest.h>

#include <cstdlib>

#include <chrono>
#include <thread>

#include "app/media_assets/creators/monitor_source_creator.h"
#include "app/media_assets/creators/window_source_creator.h"
#include "app/media_assets/media_assets.h"
#include "capture/screen_source.h"
#include "desktop_test_window.h"
#include "scripted_query.h"

namespace ostrel::kelvo {
namespace {

// Two real windows with known titles stay open for the length of each test. Skipping in SetUp also
// keeps the test body from running, so the tests can rely on a display and on both windows.
class ScreenCreators : public ::testing::Test {
protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) {
      GTEST_SKIP() << "no display";
    }
    notes_ = std::make_unique<desktop_test::TestWindow>("Kelvo Notes draft 3", 100, 100, 64, 48);
    slides_ = std::make_unique<desktop_test::TestWindow>("Kelvo Slides final", 300, 100, 64, 48);
  }
  // No value and an empty string are different answers: without a value the option is passed over,
  // while an empty "Contains" fits any title.
  static Properties props(std::optional<std::string> name, std::optional<std::string> contains) {
    return {{"Name", OptionText{std::move(name)}}, {"Contains", OptionText{std::move(contains)}}};
  }
  std::unique_ptr<desktop_test::TestWindow> notes_;
  std::unique_ptr<desktop_test::TestWindow> slides_;
  WindowSourceCreator windows_;
  MonitorSourceCreator monitors_;
};

// The lookup tries "Contains" first, then "Name" as a whole title, and last the title in the saved
// description. The record that comes back carries the title of the window really found, so a stale
// title is replaced.
TEST_F(ScreenCreators, WindowIsFoundByPartThenWholeTitleThenDescription) {
  // The open window says "draft 3", so this title fits nothing. A case that succeeds with it must
  // have found its window through the properties.
  const std::string old = "WinSourceCreator\nKelvo Notes draft 2";
  struct Case {
    const char* label;
    std::string config;
    Properties properties;
    std::string found; // the rebuilt description's title, or the failure text
  };
  const std::vector<Case> cases = {
      {"part wins over stale title", old, props("Kelvo Notes draft 2", "Slides"), "Kelvo Slides final"},
      {"whole title", old, props("Kelvo Slides final", std::nullopt), "Kelvo Slides final"},
      {"description", "WinSourceCreator\nKelvo Notes draft 3", props(std::nullopt, std::nullopt),
       "Kelvo Notes draft 3"},
      {"nothing matches", old, props("gone", "absent"), "Window Not Found 'Kelvo Notes draft 2'"},
      {"other tag", "MntSourceCreator\nKelvo Slides final", props(std::nullopt, "Slides"),
       "Cannot Create Window Source"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto result = windows_.create(c.config, "Saved", c.properties);
    if (result.ok) {
      EXPECT_EQ(result.value.config, "WinSourceCreator\n" + c.found);
      EXPECT_EQ(result.value.name, "Saved");
      EXPECT_TRUE(result.value.source_flag);
    } else {
      // The same field holds a title or an error text, so a case that ends the wrong way compares
      // one with the other and fails.
      EXPECT_EQ(result.error, c.found);
    }
  }
  // An empty part matches the first listed window.
  auto first = windows_.create(old, "Saved", props(std::nullopt, ""));
  ASSERT_TRUE(first.ok);
  const auto listed = screen::list_windows();
  // Other programs may open windows between the two calls, so the result is looked for anywhere in
  // the list, not just at its head.
  EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [&](const auto& w) {
    return first.value.config == "WinSourceCreator\n" + w.name;
  })) << first.value.config;
  // Without a line break there is no title to read, and that throws instead of giving a failed
  // result.
  EXPECT_THROW(windows_.create("WinSourceCreator", "Saved", props(std::nullopt, std::nullopt)), std::out_of_range);
}

TEST_F(ScreenCreators, EachWindowImportIsNamedAfresh) {
  // Other tests' windows come and go on the same display: the user picks by title.
  auto query = std::make_shared<test::ScriptedQuery>(std::nullopt, std::nullopt);
  query->pick = "Kelvo Slides final";
  auto a = windows_.import(query);
  auto b = windows_.import(query);
  ASSERT_TRUE(a.ok && b.ok);
  EXPECT_TRUE(a.value.name.starts_with("WinSourceCreator "));
  // Importing one window twice has to give two names, although the descriptions are the same.
  EXPECT_NE(a.value.name, b.value.name);
  EXPECT_EQ(a.value.config, "WinSourceCreator\nKelvo Slides final");
  EXPECT_FALSE(std::get<OptionText>(a.value.properties.at("Contains")).value);
  // An answer of nothing stands for a user who chose no window: the import fails with a message
  // and does not throw.
  EXPECT_EQ(windows_.import(test::ScriptedQuery::answering(std::nullopt, std::nullopt)).error,
            "Cannot Find the Window Source");
}

// A captured window that closes ends its source as a clip ends: its player stops, and the registry has one
// notice for the presenter naming the window. The fixture's titles are shared with the other tests of this
// suite, which run beside this one on the same display: the window that closes has a title of its own.
TEST_F(ScreenCreators, AClosedWindowEndsItsPlayerAndIsToldOnce) {
  // Held by pointer so that it can be closed in the middle of the test.
  auto closing = std::make_unique<desktop_test::TestWindow>("Kelvo Notes closing", 100, 200, 64, 48);
  MediaAssets assets;
  auto made = windows_.create("WinSourceCreator\nKelvo Notes closing", "Notes", props(std::nullopt, std::nullopt));
  ASSERT_TRUE(made.ok) << made.error;
  assets.sources().add(windows_.get_name(), made.value);
  const auto player = assets.create_player(made.value.source);
  ASSERT_TRUE(player);
  player->play();
  EXPECT_TRUE(assets.take_source_notices().empty());
  closing.reset();
  // The end of the source reaches the player some time after the window has closed, so the test
  // polls every 10 ms and gives up after ten seconds instead of hanging.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!player->is_stopped() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(player->is_stopped()) << "the player ends as at a clip's end";
  // Taking the notices also empties the list, which is why the second call must find none.
  const std::vector<std::string> notices = assets.take_source_notices();
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_NE(notices.front().find("\"Kelvo Notes closing\" has closed"), std::string::npos) << notices.front();
  EXPECT_TRUE(assets.take_source_notices().empty()) << "told once";
  player->stop();
}

TEST_F(ScreenCreators, MonitorIsFoundByItsDescriptionOnly) {
  const auto monitors = screen::list_monitors();
  ASSERT_FALSE(monitors.empty());
  const std::string name = monitors[0].name;
  // "Display 99" in the properties would lead nowhere if it were used; success shows that only the
  // description counts. The same name in the description fails below.
  auto found = monitors_.create("MntSourceCreator\n" + name, "Main", {{"Name", OptionText{"Display 99"}}});
  ASSERT_TRUE(found.ok) << found.error;
  EXPECT_EQ(found.value.config, "MntSourceCreator\n" + name);
  // Windows get true here, monitors false.
  EXPECT_FALSE(found.value.source_flag);
  EXPECT_EQ(monitors_.create("MntSourceCreator\nDisplay 99", "Main", {}).error, "Cannot Get Monitor Source");
  EXPECT_EQ(monitors_.create("WinSourceCreator\n" + name, "Main", {}).error, "Monitor Source Config Wrong");
  EXPECT_THROW(monitors_.create("MntSourceCreator", "Main", {}), std::out_of_range);
  // The user picks the first monitor offered. Unlike an imported window, the record takes the
  // monitor's own name.
  auto imported = monitors_.import(test::ScriptedQuery::answering(std::nullopt, 0));
  ASSERT_TRUE(imported.ok);
  EXPECT_EQ(imported.value.name, name);
}

} // namespace
} // namespace ostrel::kelvo
