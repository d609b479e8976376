// The "Configurations" pop-up in drawn frames, with the folder dialog's
// answer coming from another thread as the file explorer gives it.

#include <filesystem>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/ui/configurations_popup.h"
#include "tests/app/ui/popups/imgui_harness.h"

namespace ostrel::kelvo {
namespace {

struct Configurations {
  test::ImGuiHarness ui;
  PopupContext popups{nullptr};
  std::filesystem::path stored = "/home/presenter/Kelvo Shows";
  std::vector<std::filesystem::path> saves;
  std::vector<std::thread::id> save_threads;
  std::vector<ui::FileSelectCreateInfo> requests;
  std::function<void(ui::FileRetInfo&&)> answer;

  Configurations() {
    push_configurations_popup(
        popups, {[this] { return stored; },
                 [this](const std::filesystem::path& p) {
                   saves.push_back(p);
                   save_threads.push_back(std::this_thread::get_id());
                   stored = p;
                 },
                 [this](const ui::FileSelectCreateInfo& r, std::function<void(ui::FileRetInfo &&)> on_answer) {
                   requests.push_back(r);
                   answer = std::move(on_answer);
                 }});
  }
  // One frame of the user-interface step: the mailbox, then the pop-ups.
  std::function<void()> step() {
    return [this] {
      popups.mailbox().drain();
      popups.run();
    };
  }
  void frames(int n) { ui.frames(n, step()); }
  void click(const std::string& label) { ui.click_label("Configurations", label, step()); }
  // The explorer answers on its worker thread.
  void answer_from_worker(std::string path) {
    std::thread([this, path] { answer(ui::FileRetInfo{true, "OK", path}); }).join();
  }
};

TEST(ConfigurationsPopup, ChangeDefaultStoresTheChosenFolderOnTheUiThread) {
  Configurations c;
  c.frames(2);
  EXPECT_TRUE(c.ui.shows("/home/presenter/Kelvo Shows"));
  c.click("Change Default");
  ASSERT_EQ(c.requests.size(), 1u);
  const auto& request = c.requests[0];
  EXPECT_EQ(request.title, "Choost Directory");
  EXPECT_FALSE(request.is_file);
  EXPECT_EQ(request.default_folder, std::filesystem::path("/home/presenter/Kelvo Shows"));
  EXPECT_TRUE(request.filters.empty());
  EXPECT_EQ(request.file_type, 6);

  const std::string chosen = "/media/B\xC3\xBChne/Shows \xE4\xB8\xAD";
  c.answer_from_worker(chosen);
  EXPECT_TRUE(c.saves.empty()); // nothing happens off the user-interface thread
  c.frames(3);
  EXPECT_EQ(c.saves, std::vector<std::filesystem::path>{chosen});
  EXPECT_EQ(c.save_threads.at(0), std::this_thread::get_id());
  EXPECT_TRUE(c.ui.shows("Default Path Saved"));
  c.ui.click_label("Save OK", "OK", c.step());
  c.frames(1);
  EXPECT_FALSE(c.ui.shows("Default Path Saved"));
  EXPECT_EQ(c.popups.size(), 1u);

  // A second dialog starts from the new folder; "Close" undoes nothing.
  c.click("Change Default");
  ASSERT_EQ(c.requests.size(), 2u);
  EXPECT_EQ(c.requests[1].default_folder, std::filesystem::path(chosen));
  c.click("Close");
  c.frames(1);
  EXPECT_EQ(c.popups.size(), 0u);
  EXPECT_EQ(c.stored, std::filesystem::path(chosen));
}

TEST(ConfigurationsPopup, AnAnswerAfterThePopUpIsGoneIsDropped) {
  Configurations c;
  c.frames(2);
  c.click("Change Default");
  c.click("Close");
  c.frames(1);
  ASSERT_EQ(c.popups.size(), 0u);
  c.answer_from_worker("/tmp/late");
  c.frames(2);
  EXPECT_TRUE(c.saves.empty());
  EXPECT_EQ(c.popups.mailbox().dropped(), 1u);
}

TEST(ConfigurationsPopup, ALongFolderIsCutOnACharacterBoundary) {
  // 298 bytes, then a two-byte character that does not fit in the 299.
  const std::filesystem::path stored = "/" + std::string(297, 'a') + "\xC3\x84" + "/rest";
  test::ImGuiHarness ui;
  PopupContext popups{nullptr};
  auto popup = std::make_unique<ConfigurationsPopup>(ConfigurationsServices{[&] { return stored; }, {}, {}});
  const auto* seen = popup.get();
  popups.push(std::move(popup));
  ui.frames(2, [&] { popups.run(); });
  EXPECT_EQ(seen->folder_text(), "/" + std::string(297, 'a'));
  // The dialog still starts from the whole folder.
  EXPECT_EQ(seen->change_request().default_folder, stored);
}

} // namespace
} // namespace ostrel::kelvo
