// The checks and requests of the filter-file pop-ups, without drawing, and dialog answers that arrive late.

#include <fstream>

#include <gtest/gtest.h>

#include "app/ui/filter_file_popups.h"
#include "base/file_checks.h"
#include "tests/app/ui/popups/imgui_harness.h"
#include "tests/app/ui/ui-filters/draw_helpers.h"
#include "tests/app/ui/ui-filters/filter_fixtures.h"

namespace ostrel::kelvo {
namespace {

// Each row passes the checks that come before the one it is meant to fail, which pins their order:
// folder empty, folder not writable, name empty, name not valid. The rows with two faults show
// which check wins: an empty folder with an empty name reports the folder, and a missing folder
// with an empty name reports the permission.
TEST(FilterFilePopUps, SaveChecksRunInOrderAndTheFirstFailureNamesItsWarning) {
  test::ScratchFolder folder;
  const std::string writable = folder.str();
  // This path is never created, so the write check has to refuse it.
  const std::string missing = folder.str() + "/missing";
  struct Case {
    std::string folder;
    std::string name;
    const char* warning;
  };
  const std::vector<Case> cases = {
      {"", "video_filters.json", "Save Folder Empty Warning"},
      {"", "", "Save Folder Empty Warning"},
      {missing, "", "No Write Permission Warning"},
      {writable, "", "FileName Empty Warning"},
      {writable, "chain.txt", "FileName Verification Warning"},
      {writable, "chain.JSON", "FileName Verification Warning"},
      {writable, "chain.json", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder + " | " + c.name);
    // A new pop-up for each row, so no warning or message can carry over from the row before.
    SaveFiltersPopUp popup({}, {});
    popup.folder_chosen(c.folder);
    popup.set_file_name(c.name);
    const char* warning = popup.check_save();
    // Both sides become strings because comparing the pointers would compare addresses, and a
    // std::string cannot be built from null; "-" stands for no warning.
    EXPECT_EQ(warning == nullptr ? std::string("-") : std::string(warning),
              c.warning == nullptr ? std::string("-") : std::string(c.warning));
    if (c.warning != nullptr && std::string(c.warning) == "FileName Verification Warning") {
      // The expected text comes from the validator itself, so its wording can change without
      // touching this test. The other outcomes must leave the message empty.
      EXPECT_EQ(popup.message(), validate_file_name(c.name, {".json"}).message);
    } else {
      EXPECT_EQ(popup.message(), "");
    }
  }
}

// One pop-up goes through all the states, so the last step also shows that a passing check clears
// the message of the failure before it. An object without any chain keys passes, as check_load
// does not ask for a chain in the file.
TEST(FilterFilePopUps, LoadChecksAnEmptyPathAndAFileThatIsNoRegularFile) {
  test::ScratchFolder folder;
  const std::string file = folder.str() + "/chain.json";
  std::ofstream(file) << "{}";
  LoadFiltersPopUp popup(nullptr, {});
  EXPECT_STREQ(popup.check_load(), "Filename Empty Warning");
  // The folder exists, so this reaches the regular-file check and not the one for a missing path.
  popup.path_chosen(folder.str());
  EXPECT_STREQ(popup.check_load(), "File Verification Warning");
  EXPECT_EQ(popup.message(), folder.str() + " is not a regular file");
  popup.path_chosen(folder.str() + "/gone.json");
  EXPECT_STREQ(popup.check_load(), "File Verification Warning");
  EXPECT_EQ(popup.message(), folder.str() + "/gone.json does not exist");
  popup.path_chosen(file);
  EXPECT_EQ(popup.check_load(), nullptr);
  EXPECT_EQ(popup.message(), "");
}

TEST(FilterFilePopUps, DialogRequestsAndAnswersCutToTheirFields) {
  test::ScriptedDialog dialog;
  LoadFiltersPopUp load(nullptr, dialog.services("C:/Users/me"));
  const ui::FileSelectCreateInfo file = load.choose_request();
  EXPECT_EQ(file.title, "Choose Filters File");
  EXPECT_TRUE(file.is_file);
  EXPECT_EQ(file.default_folder, std::filesystem::path("C:/Users/me"));
  EXPECT_EQ(file.filters, std::vector<std::string>{".json"});
  EXPECT_EQ(file.file_type, 4);
  SaveFiltersPopUp save({}, dialog.services());
  const ui::FileSelectCreateInfo folder = save.choose_request();
  EXPECT_EQ(folder.title, "Destination Directory");
  EXPECT_FALSE(folder.is_file);
  EXPECT_TRUE(folder.filters.empty());
  EXPECT_EQ(folder.file_type, 6);

  // The path has 701 characters, counting the slash. The load field keeps the first 399 and the
  // folder field the first 299.
  const std::string long_path = "/" + std::string(700, 'p');
  load.path_chosen(long_path);
  EXPECT_EQ(load.path_text(), long_path.substr(0, 399));
  save.folder_chosen(long_path);
  EXPECT_EQ(save.folder_text(), long_path.substr(0, 299));
}

// A dialog answer that arrives after its pop-up was cancelled is dropped, never written into freed fields.
TEST(FilterFilePopUps, AnAnswerAfterThePopUpClosedIsDropped) {
  ostrel::test::ImGuiHarness ui;
  test::ScriptedDialog dialog;
  PopupContext popups(nullptr);
  popups.push(std::make_unique<LoadFiltersPopUp>(nullptr, dialog.services()));
  // The mailbox is drained before the pop-ups run, so an answer from the dialog's thread is
  // handled on the drawing thread.
  const auto body = [&] {
    popups.mailbox().drain();
    popups.run();
  };
  ui.frames(2, body);
  ImGuiWindow* window = ImGui::FindWindowByName("Load From File");
  // This click makes the dialog store its callback. Without it, choose() would call an empty
  // std::function and throw on its own thread, ending the program.
  ASSERT_TRUE(test::click_id(ui, window, window->GetID("Choose File"), body));
  ASSERT_TRUE(test::click_id(ui, window, window->GetID("Cancel"), body));
  EXPECT_EQ(popups.size(), 0U);
  dialog.choose("/tmp/late.json");
  // choose() has joined its thread by now, so this one frame is enough to drain the answer.
  ui.frame(body);
  EXPECT_EQ(popups.mailbox().dropped(), 1U);
}

} // namespace
} // namespace ostrel::kelvo
