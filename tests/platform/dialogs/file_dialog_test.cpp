/*
 * Drives FileDialog through its COM-style calls and checks how it picks a chooser, what request it
 * hands over and which result codes it returns. A dialog holds an ordered list of choosers: one
 * that is unavailable passes the turn to the next, and the answer is read back with GetResult()
 * after Show(). Real choosers cover the fallback, while a ScriptedChooser shared with the test
 * records requests and lets a run stay open for the cancel test.
 */
#include <thread>

#include <gtest/gtest.h>

#include "dialog_fixtures.h"
#include "platform/dialogs/command_chooser.h"
#include "platform/dialogs/file_dialog.h"
#include "platform/dialogs/portal_chooser.h"
#include "platform/dialogs/scripted_chooser.h"

namespace pf = ostrel::platform;
namespace dlg = ostrel::platform::dialogs;

namespace {

const pf::COMDLG_FILTERSPEC types[] = {{"Word Document (*.doc)", "*.doc"},
                                       {"Web Page (*.htm; *.html)", "*.htm;*.html"}};

// Gives an empty string when the dialog has no result, so a failed Show() appears as a mismatch in
// the comparison.
std::string result_path(const pf::FileDialog& dialog) {
  std::shared_ptr<pf::ShellItem> item;
  if (pf::FAILED(dialog.GetResult(&item)))
    return {};
  std::string path;
  item->GetDisplayName(pf::SIGDN_FILESYSPATH, &path);
  return path;
}

} // namespace

TEST(FileDialog, ShowsTheFirstChooserThatExists) {
  dialog_test::SessionBus bus; // a session without a portal
  dialog_test::FakeChooserProgram zenity("zenity");
  zenity.answer("/tmp/r\xC3\xA9sum\xC3\xA9.htm\n");
  // The list order is the order of trial: the portal finds no owner on this bus, so zenity gets
  // the request.
  pf::FileDialog dialog({std::make_shared<dlg::PortalChooser>(bus.address()),
                         std::make_shared<dlg::CommandChooser>(dlg::ChooserProgram::zenity, zenity.folder().string())});
  ASSERT_EQ(dialog.SetFileTypes(2, types), pf::S_OK);
  // Type indexes count from one here, so 2 is the web page type; the choosers' own selected_type
  // counts from zero.
  ASSERT_EQ(dialog.SetFileTypeIndex(2), pf::S_OK);
  ASSERT_EQ(dialog.Show(nullptr), pf::S_OK) << dialog.LastError();
  EXPECT_EQ(result_path(dialog), "/tmp/r\xC3\xA9sum\xC3\xA9.htm");
  EXPECT_EQ(dialog.LastError(), "zenity");
  // The "*.htm;*.html" list arrives split into two patterns, and the selected type leads the
  // filters.
  EXPECT_EQ(zenity.arguments().at(2), "--file-filter=Web Page (*.htm; *.html) | *.htm *.html");
}

TEST(FileDialog, NoChooserIsItsOwnResult) {
  dialog_test::TempDir empty;
  pf::FileDialog dialog({std::make_shared<dlg::PortalChooser>("unix:path=/nonexistent/bus"),
                         std::make_shared<dlg::CommandChooser>(dlg::ChooserProgram::zenity, empty.path().string()),
                         std::make_shared<dlg::CommandChooser>(dlg::ChooserProgram::kdialog, empty.path().string())});
  EXPECT_EQ(dialog.Show(nullptr), pf::E_NO_NATIVE_CHOOSER);
  EXPECT_NE(dialog.LastError().find("kdialog is not installed"), std::string::npos) << dialog.LastError();
  std::shared_ptr<pf::ShellItem> item;
  // Without a chosen file there is no item to hand out, and the caller's pointer stays empty.
  EXPECT_EQ(dialog.GetResult(&item), pf::E_UNEXPECTED);
  EXPECT_FALSE(item);
  EXPECT_EQ(pf::FileDialog({}).Show(nullptr), pf::E_NO_NATIVE_CHOOSER);
}

TEST(FileDialog, PassesFolderKindTitleAndTypeIndex) {
  auto fake = std::make_shared<dlg::ScriptedChooser>();
  pf::FileDialog dialog({fake});
  fake->push_path("/tmp/out");
  pf::FILEOPENDIALOGOPTIONS options = 0;
  dialog.GetOptions(&options);
  // The flags are read first and extended, so the ones already set are kept.
  dialog.SetOptions(options | pf::FOS_PICKFOLDERS);
  dialog.SetFileTypes(2, types);
  dialog.SetTitle("Save Location");
  dialog.SetFolder("/tmp");
  ASSERT_EQ(dialog.Show(nullptr), pf::S_OK);
  EXPECT_EQ(result_path(dialog), "/tmp/out");
  const auto request = fake->requests().at(0);
  EXPECT_EQ(request.kind, dlg::ChooserKind::pick_folder);
  // Types were set above, but a folder request goes out without them.
  EXPECT_TRUE(request.types.empty());
  EXPECT_EQ(request.title, "Save Location");
  EXPECT_EQ(request.start_folder, std::filesystem::path("/tmp"));

  // With two types the valid indexes are 1 and 2, so 0 and 3 lie just outside.
  EXPECT_EQ(dialog.SetFileTypeIndex(0), pf::E_INVALIDARG);
  EXPECT_EQ(dialog.SetFileTypeIndex(3), pf::E_INVALIDARG);
  const pf::COMDLG_FILTERSPEC bad[] = {{nullptr, "*.x"}};
  EXPECT_EQ(dialog.SetFileTypes(1, bad), pf::E_INVALIDARG);
  std::string name;
  EXPECT_EQ(pf::ShellItem("/x").GetDisplayName(static_cast<pf::SIGDN>(0), &name), pf::E_INVALIDARG);
}

TEST(FileDialog, CloseCancelsARunningOrStartingShow) {
  auto fake = std::make_shared<dlg::ScriptedChooser>();
  pf::FileDialog dialog({fake});
  std::thread shower([&] { EXPECT_EQ(dialog.Show(nullptr), pf::HRESULT_FROM_WIN32(pf::ERROR_CANCELLED)); });
  // Show() must have reached the chooser first; otherwise the call below could become the running
  // one and block this thread.
  ASSERT_TRUE(fake->wait_for_runs(1));
  // A second Show while one runs is refused at once.
  EXPECT_EQ(dialog.Show(nullptr), pf::E_UNEXPECTED);
  dialog.Close(pf::S_OK);
  shower.join();
  EXPECT_EQ(fake->open_runs(), 0u);

  // A Close that comes before Show still cancels it, without showing anything.
  dialog.Close(pf::S_OK);
  EXPECT_EQ(dialog.Show(nullptr), pf::HRESULT_FROM_WIN32(pf::ERROR_CANCELLED));
  // Still the one request from the first Show(): neither the refused call nor the one cancelled in
  // advance reached the chooser.
  EXPECT_EQ(fake->requests().size(), 1u);
}
