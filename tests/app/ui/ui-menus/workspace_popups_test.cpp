// The workspace and sub-group pop-ups: their checks without drawing, their warnings in drawn frames, and the save,
// load, export and import paths through the scripted chooser into the real back end.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <imgui.h>
#include <unistd.h>

#include "app/ui/path_join.h"
#include "app/ui/workspace_popups.h"
#include "base/file_checks.h"
#include "editor_fixture.h"
#include "menu_bar_clicks.h"
#include "tests/app/ui/popups/draw_snapshot.h"

namespace menus_test {
namespace {

// Drives the workspace and sub-group pop-ups, from bare path checks up to files written on disk.
// The first test calls check_open_path and check_save_target directly; the EditorTest ones open a
// pop-up through workspace_tasks(), confirm it with front_is, then click and type by window title
// and label. A file or folder choice usually takes three steps in order: push_path scripts the
// answer, a click starts the chooser, and answer_dialog takes the running number of that dialog
// within the test. Adding a chooser click therefore shifts the numbers after it. Results are read
// from the text shown, the chooser's recorded requests, the scene's root names and the file
// system.
std::size_t count_of(const std::vector<std::string>& names, const std::string& name) {
  return static_cast<std::size_t>(std::count(names.begin(), names.end(), name));
}

TEST(WorkspaceChecks, OpenSaveAndJoinRules) {
  workspace_test::ProcessLog log;
  // One row per path; an empty warning means the path is accepted.
  struct OpenCase {
    const char* path;
    const char* extension;
    const char* warning;
  };
  const OpenCase opens[] = {
      {"", ".wbrm", "Path Empty Warning"},
      {"/shows/gala.json", ".wbrm", "File Verify Warning"},
      {"/shows/gala.WBRM", ".wbrm", "File Verify Warning"}, // the extension test is exact
      {"/shows/gala.wbrm", ".wbrm", ""},
      {"/parts/stage.sub_grp", ".sub_grp", ""},
      {"/parts/stage.wbrm", ".sub_grp", "File Verify Warning"},
  };
  for (const OpenCase& c : opens) {
    std::string message;
    // The returned string is the title of the warning to show, and the detail goes into message.
    EXPECT_EQ(check_open_path(c.path, c.extension, message), c.warning) << c.path;
    // Only the wrong-extension case fills in a message. For the empty path the title stands alone,
    // so message must stay empty there just as it does for an accepted path.
    EXPECT_EQ(message.empty(), std::string(c.warning) != "File Verify Warning") << c.path;
  }
  std::string message;
  check_open_path("gala.json", ".wbrm", message);
  // Compared in full, so the two spaces after the extension count.
  EXPECT_EQ(message, "Only .wbrm  files are supported. Change Filename");

  const auto writable = fs::temp_directory_path().string();
  // The process id keeps test runs going on at the same time out of each other's folder.
  const fs::path home = fs::temp_directory_path() / ("kelvo_home_" + std::to_string(::getpid()));
  fs::create_directories(home / "shows");
  // A plain file for the "not a folder" row. The temporary stream closes at the end of this
  // statement, so the file is on disk before the checks run.
  std::ofstream(home / "notes.txt") << "x";
  const char* was = std::getenv("HOME");
  // Copied before HOME is changed, since setenv may invalidate the pointer getenv returned. After
  // this, was only tells whether HOME was set at all.
  const std::string previous = was != nullptr ? was : "";
  ::setenv("HOME", home.c_str(), 1);
  // message is a std::string because some rows are built at run time from the temporary home
  // folder.
  struct SaveCase {
    std::string folder;
    const char* name;
    const char* warning;
    std::string message;
  };
  // Each refusal names the folder as typed out and says why.
  const SaveCase saves[] = {
      {"/proc", "", "Name Empty Warning", ""}, // an empty name wins over the folder
      {"/proc", "gala", "Save Folder Warning", "Cannot save in /proc: it cannot be written to ("},
      {"/no/such/folder", "gala", "Save Folder Warning", "Cannot save in /no/such/folder: it does not exist"},
      {"~/missing", "gala", "Save Folder Warning",
       "Cannot save in " + (home / "missing").string() + ": it does not exist"},
      {"~/notes.txt", "gala", "Save Folder Warning",
       "Cannot save in " + (home / "notes.txt").string() + ": it is not a folder"},
      {"shows", "gala", "Save Folder Warning", "Cannot save in shows: it is not a full path (start it with / or ~/)"},
      {"", "gala", "Save Folder Warning", "Cannot save in \"\": no folder is given"},
      {"~/shows", "gala", "", ""},
      {"~", "gala", "", ""},
      {writable, "gala", "", ""},
  };
  for (const SaveCase& c : saves) {
    std::string said;
    EXPECT_EQ(check_save_target(c.folder, c.name, said), c.warning) << c.folder << " " << c.name;
    // Only as much text as the row gives is compared. The /proc row can thus stop at the bracket
    // before the detailed reason, and a row with an empty message checks the title alone.
    EXPECT_EQ(said.substr(0, c.message.size()), c.message) << c.folder;
  }
  EXPECT_EQ(expand_home("~"), home.string());
  EXPECT_EQ(expand_home("~/shows/gala.wbrm"), (home / "shows" / "gala.wbrm").string());
  // Only a lone ~ or a leading ~/ is expanded; another user's home and a ~ further along the path
  // stay as typed.
  EXPECT_EQ(expand_home("~root/x"), "~root/x");
  EXPECT_EQ(expand_home("/a/~/b"), "/a/~/b");
  // HOME is process-wide, so later tests would see the temporary folder without this. An absent
  // variable is unset again rather than left as an empty string. The checks above are EXPECTs, so
  // a failed one still gets here.
  was != nullptr ? ::setenv("HOME", previous.c_str(), 1) : ::unsetenv("HOME");
  fs::remove_all(home);

  EXPECT_EQ(ui::path_join("/shows", "gala"), "/shows/gala");
  // A folder that already ends in a separator does not get a second one.
  EXPECT_EQ(ui::path_join("/shows/", "gala"), "/shows/gala");
}

TEST(WorkspaceTasksAlone, QueueNothingOnceTheBaseIsGone) {
  workspace_test::ProcessLog log;
  // Built on its own with no editor base behind it, so each open call below has nowhere to queue a
  // pop-up and logs a debug line instead.
  WorkspaceTasks tasks;
  tasks.open_load_workspace_popup();
  tasks.open_save_workspace_popup();
  tasks.open_export_subgroup_popup();
  tasks.open_import_subgroup_popup();
  // The four lines are searched for as one block, so their order and their wording both count:
  // load and save write "IMContext", the sub-group pair "IM Context".
  EXPECT_NE(log.text().find("debug IMContext Not Lock\ndebug IMContext Not Lock\ndebug IM Context Not Lock\n"
                            "debug IM Context Not Lock"),
            std::string::npos)
      << log.text();
}

TEST_F(EditorTest, OpenWarnsOfAnEmptyOrWrongPathAndStaysOpen) {
  service->workspace_tasks().open_load_workspace_popup();
  ASSERT_TRUE(front_is("Open Workspace"));
  click("Open Workspace", "Open");
  EXPECT_TRUE(ui->shows("Workspace Path not given. Workspace not loaded."));
  // OK closes the warning only; Open Workspace is still there for the typing that follows.
  click("Path Empty Warning", "OK");
  EXPECT_FALSE(ui->shows("Workspace Path not given."));

  // The leading space belongs to the field's label, so the helper must be given it too.
  type_into("Open Workspace", " Workspace", "/shows/gala.json");
  click("Open Workspace", "Open");
  EXPECT_TRUE(ui->shows("Only .wbrm files are supported. Change Filename. Workspace not loaded."));
  // The base still reports Open Workspace as its front pop-up while the warning is up, so the
  // warning is not an entry of its own in that queue.
  EXPECT_EQ(base->popups.front_title(), "Open Workspace");

  // The sub-group import speaks of a workspace too.
  click("File Verify Warning", "OK");
  click("Open Workspace", "Cancel");
  service->workspace_tasks().open_import_subgroup_popup();
  ASSERT_TRUE(front_is("Load SubGroup"));
  click("Load SubGroup", "Open");
  EXPECT_TRUE(ui->shows("Workspace Path not given. Workspace not loaded."));
}

TEST_F(EditorTest, SaveWarnsOfAnEmptyNameBeforeTheFolderAndRechecksOnTheNextPress) {
  service->workspace_tasks().open_save_workspace_popup();
  ASSERT_TRUE(front_is("Save WorkSpace"));
  EXPECT_TRUE(ui->shows("/srv/kelvo/default/")) << "the default folder on the first frame";
  chooser->push_path("/proc");
  click("Save WorkSpace", "Choose Location");
  answer_dialog(1);
  EXPECT_TRUE(ui->shows("/proc/")) << "a chosen folder shows with its separator";
  const auto asked = chooser->requests().back();
  EXPECT_EQ(asked.title, "Save Destination Directory");
  EXPECT_EQ(asked.kind, platform::dialogs::ChooserKind::pick_folder);
  // The chooser starts in the folder the pop-up showed before the choice, here the default one.
  EXPECT_EQ(asked.start_folder, fs::path("/srv/kelvo/default/"));

  // Two things are wrong at this point, no name and a folder that cannot be written to, and only
  // the name is reported.
  click("Save WorkSpace", "Save");
  EXPECT_TRUE(ui->shows("Workspace Name is empty. Aborting Save"));
  click("Name Empty Warning", "OK");
  // The folder is left at /proc on purpose: with a name given, the next press gets past the first
  // check and reaches the folder check.
  type_into("Save WorkSpace", " Workspace Name", "gala");
  click("Save WorkSpace", "Save");
  EXPECT_TRUE(ui->shows("Cannot save in /proc/: it cannot be written to"));
  EXPECT_EQ(base->popups.front_title(), "Save WorkSpace");
}

// Escape closes the file pop-ups as Cancel does; pressed over a warning, it leaves the pop-up under it.
TEST_F(EditorTest, EscapeClosesTheFilePopUps) {
  const auto press_escape = [&] {
    // KeysDown is indexed by the backend's own key numbers, and KeyMap gives the one that stands
    // for Escape.
    const int key = ui->io().KeyMap[ImGuiKey_Escape];
    ui->io().KeysDown[key] = true;
    // ImGui sees a press as a change from up to down, so the key is held for exactly one frame,
    // then released for two more in which the closing takes effect.
    ui->frame(body());
    ui->io().KeysDown[key] = false;
    ui->frames(2, body());
  };
  service->workspace_tasks().open_load_workspace_popup();
  ASSERT_TRUE(front_is("Open Workspace"));
  click("Open Workspace", "Open");
  ASSERT_TRUE(ui->shows("Workspace Path not given."));
  press_escape();
  EXPECT_TRUE(ui->shows("Workspace Path not given.")) << "Escape over the warning";
  EXPECT_EQ(base->popups.front_title(), "Open Workspace");
  // The warning survived Escape and has to be closed before the pop-up under it can be typed into.
  click("Path Empty Warning", "OK");
  type_into("Open Workspace", " Workspace", "~/gala.wbrm");
  press_escape();
  EXPECT_EQ(base->popups.size(), 0U) << "Escape left Open Workspace open";

  service->workspace_tasks().open_save_workspace_popup();
  ASSERT_TRUE(front_is("Save WorkSpace"));
  press_escape();
  EXPECT_EQ(base->popups.size(), 0U) << "Escape left Save WorkSpace open";
}

TEST_F(EditorTest, WorkspaceSavedClearedAndLoadedBackThroughThePopUps) {
  service->action_tasks().creation().add_sphere();
  // The sphere just added is taken to be the last root; its name is read back rather than written
  // into the test.
  const std::string sphere = root_names().back();
  const auto before = root_names();

  service->workspace_tasks().open_save_workspace_popup();
  ASSERT_TRUE(front_is("Save WorkSpace"));
  chooser->push_path(temp_dir().string());
  click("Save WorkSpace", "Choose Location");
  answer_dialog(1);
  type_into("Save WorkSpace", " Workspace Name", "gala");
  click("Save WorkSpace", "Save");
  // The typed name is used twice, for a new folder and for the file in it: "gala" gives
  // gala/gala.wbrm under the chosen folder.
  const fs::path file = temp_dir() / "gala" / "gala.wbrm";
  ASSERT_TRUE(fs::exists(file));
  EXPECT_TRUE(fs::exists(temp_dir() / "gala" / "workspace" / "master.json"));

  // With the sphere removed first, it can only come back from the saved file.
  ASSERT_TRUE(engine->scene().remove_obj(root_named(sphere)));
  EXPECT_EQ(count_of(root_names(), sphere), 0U);

  service->workspace_tasks().open_load_workspace_popup();
  ASSERT_TRUE(front_is("Open Workspace"));
  chooser->push_path(file.string());
  click("Open Workspace", "Choose 3D Template");
  answer_dialog(2);
  const auto asked = chooser->requests().back();
  EXPECT_EQ(asked.title, "Open Workspace");
  EXPECT_EQ(asked.kind, platform::dialogs::ChooserKind::open_file);
  // Still the default folder, although the save just before went elsewhere.
  EXPECT_EQ(asked.start_folder, fs::path("/srv/kelvo/default/"));
  EXPECT_TRUE(ui->shows(file.string()));
  click("Open Workspace", "Open");
  EXPECT_EQ(count_of(root_names(), sphere), 1U) << "the saved sphere is back";
  // The total must equal the count taken before the save, so a load that added the file's objects
  // beside those still in the scene would fail here.
  EXPECT_EQ(root_names().size(), before.size());
  EXPECT_FALSE(log.contains("Load Failed"));
}

TEST_F(EditorTest, SavingOverAnExistingWorkspaceAsksFirst) {
  // Only the folder exists, not the workspace file, and that alone is enough to bring up the
  // question.
  fs::create_directories(temp_dir() / "gala");
  const fs::path file = temp_dir() / "gala" / "gala.wbrm";
  // Counts dialogs over both calls of save, since the chooser's count runs on through the test:
  // the first call answers dialog 1, the second dialog 2.
  std::size_t asked = 0;
  // An ASSERT that fails in here leaves only the lambda; the test body goes on after the call.
  auto save = [&] {
    service->workspace_tasks().open_save_workspace_popup();
    ASSERT_TRUE(front_is("Save WorkSpace"));
    chooser->push_path(temp_dir().string());
    click("Save WorkSpace", "Choose Location");
    answer_dialog(++asked);
    type_into("Save WorkSpace", " Workspace Name", "gala");
    click("Save WorkSpace", "Save");
    ASSERT_TRUE(front_is("Overwrite"));
    EXPECT_TRUE(ui->shows((temp_dir() / "gala").string() + " already exists. Overwrite it?"));
  };
  save();
  click("Overwrite", "No");
  EXPECT_FALSE(fs::exists(file)) << "nothing written after No";
  save();
  click("Overwrite", "Yes");
  EXPECT_TRUE(fs::exists(file));
}

TEST_F(EditorTest, SubGroupExportedAndImportedThroughThePopUps) {
  service->action_tasks().creation().add_sphere();
  const std::string sphere = root_names().back();
  // The export works on the selected object, so the sphere is selected before the pop-up opens.
  app->select_object(root_named(sphere));

  service->workspace_tasks().open_export_subgroup_popup();
  ASSERT_TRUE(front_is("Export Object SubGroup"));
  chooser->push_path(temp_dir().string());
  click("Export Object SubGroup", "Choose Location");
  answer_dialog(1);
  EXPECT_EQ(chooser->requests().back().title, "Choose Location");
  EXPECT_EQ(chooser->requests().back().start_folder, fs::path("/srv/kelvo/default/")) << "no start folder of its own";
  type_into("Export Object SubGroup", " Workspace Name", "stage");
  click("Export Object SubGroup", "Save");
  // Unlike a workspace, a sub-group is one file placed straight in the chosen folder, with no
  // folder of its own.
  const fs::path file = temp_dir() / "stage.sub_grp";
  ASSERT_TRUE(fs::exists(file)) << "the folder shown without a separator still joins with one";
  ASSERT_TRUE(front_is("Export Success"));
  click("Export Success", "Done");

  // Exporting again over the file asks first.
  service->workspace_tasks().open_export_subgroup_popup();
  ASSERT_TRUE(front_is("Export Object SubGroup"));
  chooser->push_path(temp_dir().string());
  click("Export Object SubGroup", "Choose Location");
  answer_dialog(2);
  type_into("Export Object SubGroup", " Workspace Name", "stage");
  click("Export Object SubGroup", "Save");
  ASSERT_TRUE(front_is("Overwrite"));
  click("Overwrite", "No");

  service->workspace_tasks().open_import_subgroup_popup();
  ASSERT_TRUE(front_is("Load SubGroup"));
  // Answering No left the first export's file in place, and that is the file imported here.
  chooser->push_path(file.string());
  click("Load SubGroup", "Import SubGroup");
  answer_dialog(3);
  EXPECT_EQ(chooser->requests().back().title, "Choose File");
  click("Load SubGroup", "Open");
  ASSERT_TRUE(front_is("Import Success"));
  // The original was never removed, so the import makes two roots of the same name.
  EXPECT_EQ(count_of(root_names(), sphere), 2U) << "an independent copy of the sphere";
}

TEST_F(EditorTest, ADialogAnswerForAPopUpAlreadyClosedIsDropped) {
  service->workspace_tasks().open_load_workspace_popup();
  ASSERT_TRUE(front_is("Open Workspace"));
  click("Open Workspace", "Choose 3D Template");
  // Waits until the dialog is really running; cancelling earlier would not test an answer that
  // arrives late.
  ASSERT_TRUE(chooser->wait_for_runs(1));
  click("Open Workspace", "Cancel");
  ui->frames(2, body());
  EXPECT_EQ(base->popups.size(), 0U);
  // The user answers the dialog after the pop-up is gone: the answer reaches no one.
  chooser->push_path("/shows/late.wbrm");
  // The answer arrives asynchronously, so the mailbox is polled for up to 3000 waits of 2 ms,
  // about six seconds, instead of hanging if nothing comes.
  for (int i = 0; i < 3000 && base->popups.mailbox().pending() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Mail is handed out during a frame, so one must be drawn before the dropped count can change.
  ui->frame(body());
  EXPECT_EQ(base->popups.mailbox().dropped(), 1U);
}

TEST_F(EditorTest, FileCloseAsksTheBackEndToConfirm) {
  click_menu_bar(*ui, "File", body());
  // Dear ImGui draws an opened top-level menu in a window it names ##Menu_00, which is where the
  // Close item is found.
  click("##Menu_00", "Close");
  ASSERT_TRUE(front_is("Application Close"));
  EXPECT_TRUE(ui->shows("Do you want to close the Application?"));
}

TEST_F(EditorTest, PictureOfTheSaveWorkspacePopUp) {
  service->workspace_tasks().open_save_workspace_popup();
  ASSERT_TRUE(front_is("Save WorkSpace"));
  type_into("Save WorkSpace", " Workspace Name", "gala");
  // The picture is taken from the draw data of the last frame, so the typed name has to be drawn
  // first.
  ui->frames(2, body());
  const auto out = fs::current_path() / "save_workspace_popup.png";
  utils::write_png(out.string(), test::snapshot(*ImGui::GetDrawData()));
  EXPECT_TRUE(ui->shows("Choose Location"));
  EXPECT_TRUE(ui->shows("Save in Folder"));
  // A rough lower bound that catches an empty or cut-off picture; the image itself is not
  // compared.
  EXPECT_GT(fs::file_size(out), 1000U);
}

} // namespace
} // namespace menus_test
