/*
 * Runs CommandChooser against a fake script and checks what comes back from its output, its exit
 * code, its absence and a cancel. The script records its arguments in its own folder, which is
 * handed to the chooser as the search path, so an installed zenity or kdialog is not picked up.
 * Each run takes a CancelSignal, which another thread can raise while run() blocks.
 */
#include <thread>

#include <gtest/gtest.h>

#include "dialog_fixtures.h"
#include "platform/dialogs/command_chooser.h"

namespace dlg = ostrel::platform::dialogs;

namespace {

dlg::ChooserRequest request_in(const std::string& folder) {
  dlg::ChooserRequest r;
  r.title = "Open";
  r.start_folder = folder;
  r.types = {{"JSON file (*.json)", {"*.json"}}};
  return r;
}

} // namespace

// The real program path: the fake script is started from the search path
// with an argument vector, and its output is the answer.
TEST(CommandChooser, RunsTheProgramWithoutAShell) {
  // Both programs go through the same steps, since only their argument layout differs.
  for (auto [program, name] :
       {std::pair{dlg::ChooserProgram::zenity, "zenity"}, std::pair{dlg::ChooserProgram::kdialog, "kdialog"}}) {
    SCOPED_TRACE(name);
    dialog_test::FakeChooserProgram fake(name);
    dialog_test::TempDir root;
    // Blanks, quotes, a dollar, a back quote and a semicolon stay in one argument.
    const std::string folder = (root.path() / "a b \"c\" 'd' $(x) `y`; z").string();
    // The UTF-8 bytes must come back unchanged; the newline added to the answer below is not part
    // of the path.
    const std::string chosen = folder + "/\xC3\x84rger \xE4\xB8\xAD.json";
    fake.answer(chosen + "\n");
    dlg::CommandChooser chooser(program, fake.folder().string() + ":/nonexistent");
    dlg::CancelSignal cancel;
    const auto answer = chooser.run(request_in(folder), cancel);
    EXPECT_EQ(answer.status, dlg::ChooserStatus::chosen) << answer.detail;
    EXPECT_EQ(answer.path, chosen);
    const auto args = fake.arguments();
    EXPECT_EQ(args, dlg::CommandChooser::arguments(program, request_in(folder)));
    // Looks for the folder as one exact element, so a split at a blank or an expanded "$(x)" would
    // fail here.
    EXPECT_NE(std::find(args.begin(), args.end(),
                        program == dlg::ChooserProgram::zenity ? "--filename=" + folder + "/" : folder + "/"),
              args.end());
  }
}

TEST(CommandChooser, CancelFailureAndAbsence) {
  dialog_test::FakeChooserProgram fake("zenity");
  dlg::CommandChooser chooser(dlg::ChooserProgram::zenity, fake.folder().string());
  dlg::CancelSignal cancel;
  // Exit code 1 means the user cancelled; another nonzero code such as 5 is a failure with the
  // code in the detail.
  fake.answer("", 1);
  EXPECT_EQ(chooser.run(request_in("/tmp"), cancel).status, dlg::ChooserStatus::cancelled);
  fake.answer("", 5);
  const auto broken = chooser.run(request_in("/tmp"), cancel);
  EXPECT_EQ(broken.status, dlg::ChooserStatus::failed);
  EXPECT_EQ(broken.detail, "zenity exited with 5");

  // An empty folder as the search path makes the program unfindable, which is reported apart from
  // a failure.
  dialog_test::TempDir empty;
  dlg::CommandChooser missing(dlg::ChooserProgram::kdialog, empty.path().string());
  EXPECT_EQ(missing.run(request_in("/tmp"), cancel).status, dlg::ChooserStatus::unavailable);
}

TEST(CommandChooser, CancelEndsTheProgram) {
  dialog_test::FakeChooserProgram fake("zenity");
  fake.hold();
  dlg::CommandChooser chooser(dlg::ChooserProgram::zenity, fake.folder().string());
  dlg::CancelSignal cancel;
  std::thread closer([&] {
    // The cancel must hit a running program, so it waits until the script has created its argument
    // file.
    while (!fake.ran())
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    cancel.raise();
  });
  const auto answer = chooser.run(request_in("/tmp"), cancel);
  closer.join();
  EXPECT_EQ(answer.status, dlg::ChooserStatus::cancelled);
}
