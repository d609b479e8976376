// The application service: the file dialog through the scripted chooser, presentation mode, the settings and
// selection tasks, the user profile, and the scene display's tasks bound to the service.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/tasks/display_tasks.h"
#include "app/tasks/selection_tasks.h"
#include "service_fixture.h"
#include "support/log_capture.h"
#include "tests/app/ui/popups/imgui_harness.h"

namespace service_test {
namespace {

namespace dlg = platform::dialogs;

// Answers a callback receives, from whichever thread.
class Answers {
public:
  std::function<void(ui::FileRetInfo&&)> callback() {
    return [this](ui::FileRetInfo&& info) {
      std::lock_guard lock(mutex_);
      answers_.push_back(std::move(info));
      threads_.push_back(std::this_thread::get_id());
      changed_.notify_all();
    };
  }
  std::vector<ui::FileRetInfo> all() {
    std::lock_guard lock(mutex_);
    return answers_;
  }
  bool on_main_thread(std::thread::id main) {
    std::lock_guard lock(mutex_);
    return std::find(threads_.begin(), threads_.end(), main) != threads_.end();
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ui::FileRetInfo> answers_;
  std::vector<std::thread::id> threads_;
};

// Waits until the log holds `text` `count` times; the dialog's worker writes it.
bool wait_for_log(const workspace_test::ProcessLog& log, const std::string& text, std::size_t count = 1) {
  for (int i = 0; i < 3000; ++i) {
    const std::string all = log.text();
    std::size_t found = 0;
    for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) {
      ++found;
    }
    if (found >= count) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

using Service = ServiceTest;

TEST_F(Service, SelectFileAnswersOnTheDialogsThreadOnlyWhenAPathWasChosen) {
  Answers answers;
  ui::FileSelectCreateInfo request;
  request.title = "Open Workspace";
  request.filters = {".wbrm"};

  // Without a folder the dialog starts in the default folder.
  chooser->push_path("/shows/a.wbrm");
  ASSERT_TRUE(service->select_file(request, answers.callback()));
  ASSERT_TRUE(wait_for_log(log, "debug File Run Over"));
  ASSERT_EQ(answers.all().size(), 1u);
  EXPECT_TRUE(answers.all().front().ok);
  EXPECT_EQ(answers.all().front().status, "OK");
  EXPECT_EQ(answers.all().front().path, "/shows/a.wbrm");
  EXPECT_FALSE(answers.on_main_thread(std::this_thread::get_id()));

  // With a folder it starts there; a cancelled dialog never calls back.
  request.default_folder = "/shows/other";
  chooser->push({dlg::ChooserStatus::cancelled, {}, {}});
  ASSERT_TRUE(service->select_file(request, answers.callback()));
  ASSERT_TRUE(wait_for_log(log, "debug File Run Over", 2));
  EXPECT_EQ(answers.all().size(), 1u);

  const auto requests = chooser->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].start_folder, fs::path("/srv/kelvo/default/"));
  EXPECT_EQ(requests[0].title, "Open Workspace");
  EXPECT_EQ(requests[1].start_folder, fs::path("/shows/other"));
}

// One dialog at a time: a second request is refused and the first one's answer still reaches its own caller.
TEST_F(Service, SecondSelectFileWhileOneIsOpenIsRefused) {
  Answers first;
  Answers second;
  ASSERT_TRUE(service->select_file({}, first.callback()));
  ASSERT_TRUE(chooser->wait_for_runs(1));
  EXPECT_FALSE(service->select_file({}, second.callback()));
  EXPECT_TRUE(log.contains("warning File dialog refused")) << log.text();
  chooser->push_path("/shows/first");
  ASSERT_TRUE(wait_for_log(log, "debug File Run Over"));
  ASSERT_EQ(first.all().size(), 1u);
  EXPECT_EQ(first.all().front().path, "/shows/first");
  EXPECT_TRUE(second.all().empty());
  EXPECT_EQ(chooser->requests().size(), 1u);
}

TEST_F(Service, ServiceGoneWithADialogOpenEndsItWithoutAnswer) {
  Answers answers;
  ASSERT_TRUE(service->select_file({}, answers.callback()));
  ASSERT_TRUE(chooser->wait_for_runs(1));
  base.reset();
  service.reset();
  EXPECT_EQ(chooser->open_runs(), 0u);
  EXPECT_TRUE(answers.all().empty());
}

// Without a chooser on the desktop the button does not stay silent: a warning box over the pop-up that asked says
// so and names the package that gives one; after its OK that pop-up is back. The caller gets no answer.
TEST_F(Service, NoChooserShowsABoxNamingThePackageThatGivesOne) {
  Answers answers;
  ostrel::test::ImGuiHarness ui;
  bool asking_open = false;
  const auto frame = [&] {
    asking_open = ImGui::IsPopupOpen("Asking");
    base->popups.run();
  };
  base->popups.push(std::make_unique<TitledPopUp>("Asking"));
  ui.frames(2, frame);
  chooser->push({dlg::ChooserStatus::unavailable, {}, "zenity is not installed"});
  ASSERT_TRUE(service->select_file({}, answers.callback()));
  ASSERT_TRUE(wait_for_log(log, "debug File Run Over"));
  base->popups.mailbox().drain();
  ui.frames(2, frame);
  EXPECT_TRUE(ui.shows("No file chooser was found on this desktop"));
  EXPECT_TRUE(ui.shows("package zenity (sudo apt-get install zenity)"));
  EXPECT_TRUE(ui.shows("Type the path into its field instead"));
  EXPECT_TRUE(answers.all().empty());
  EXPECT_EQ(base->popups.front_title(), "Asking");
  EXPECT_TRUE(asking_open);

  // A chooser that answers shows no box.
  ui.click_label("warn", "OK", frame);
  ui.frames(2, frame);
  EXPECT_FALSE(ui.shows("No file chooser was found on this desktop"));
  EXPECT_TRUE(asking_open) << "the pop-up that asked is back";
  chooser->push_path("/shows/a.wbrm");
  ASSERT_TRUE(service->select_file({}, answers.callback()));
  ASSERT_TRUE(wait_for_log(log, "debug File Run Over", 2));
  base->popups.mailbox().drain();
  ui.frames(2, frame);
  EXPECT_FALSE(ui.shows("No file chooser was found on this desktop"));
  EXPECT_EQ(base->popups.size(), 1u);
}

TEST_F(Service, PresentationModeFollowsTheBaseAndTheWindow) {
  EXPECT_FALSE(service->is_full_screen());
  service->set_presentation_mode(true);
  EXPECT_TRUE(service->is_full_screen());
  service->set_presentation_mode(false);
  EXPECT_FALSE(service->is_full_screen());
  EXPECT_EQ(base->calls, (std::vector<std::string>{"enter mode", "leave mode"}));

  // The base gone: only the window switches.
  base.reset();
  service->set_presentation_mode(true);
  EXPECT_TRUE(service->is_full_screen());
  EXPECT_EQ(window->switches, 3);
}

TEST_F(Service, DefaultFolderWorkspaceFolderAndUserName) {
  EXPECT_EQ(service->get_default_dir(), fs::path("/srv/kelvo/default/"));
  service->set_default_dir("/srv/elsewhere/");
  EXPECT_EQ(service->get_default_dir(), fs::path("/srv/elsewhere/"));
  EXPECT_FALSE(service->get_workspace_paths());
  EXPECT_FALSE(service->user_profile().get_user_name());
  app->set_user_name("presenter");
  EXPECT_EQ(service->user_profile().get_user_name(), "presenter");
  EXPECT_EQ(&service->get_backend(), app.get());
  service->action_tasks().download_workspace();
}

TEST_F(Service, SettingsSwitchTheAudioOutputAndOpenConfigurations) {
  ui::ISettings& settings = tasks().settings();
  EXPECT_FALSE(settings.get_audio_callback());
  settings.set_audio_callback(true);
  EXPECT_TRUE(settings.get_audio_callback());
  EXPECT_TRUE(app->get_media_assets().get_play_stream_mix()->is_audio_output_enabled());
  settings.set_audio_callback(false);
  EXPECT_FALSE(settings.get_audio_callback());

  settings.open_configurations();
  EXPECT_EQ(base->popups.front_title(), "Configurations");
}

TEST(OncePerPress, TrueOnlyOnTheFirstCallThatSeesTheFlagDown) {
  bool down = false;
  auto clicked = ui::once_per_press(down);
  const bool flags[] = {false, true, true, true, false, false, true, true};
  const bool wanted[] = {false, true, false, false, false, false, true, false};
  for (std::size_t i = 0; i < std::size(flags); ++i) {
    down = flags[i];
    EXPECT_EQ(clicked(), wanted[i]) << "call " << i;
  }
}

TEST_F(Service, SelectionAndGizmoModes) {
  ui::ISelectionTasks& selection = tasks().selection();
  auto cube = scene().root_objects()[3];
  selection.select(cube);
  EXPECT_EQ(selection.get_selected(), cube);
  EXPECT_EQ(app->get_selected_object(), cube);
  selection.select(nullptr);
  EXPECT_FALSE(selection.get_selected());

  struct Case {
    void (ui::ISelectionTasks::*set)();
    int mode;
    bool translate, rotate, scale;
  };
  const Case cases[] = {
      {&ui::ISelectionTasks::set_gizmo_rotate, 2, false, true, false},
      {&ui::ISelectionTasks::set_gizmo_scale, 1, false, false, true},
      {&ui::ISelectionTasks::set_gizmo_translate, 0, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    (selection.*c.set)();
    EXPECT_EQ(app->get_gizmo_mode(), c.mode);
    EXPECT_EQ(selection.is_gizmo_translate(), c.translate);
    EXPECT_EQ(selection.is_gizmo_rotate(), c.rotate);
    EXPECT_EQ(selection.is_gizmo_scale(), c.scale);
  }

  // The scene display reaches the same scene and tasks through the service.
  auto display = make_display_tasks(service);
  EXPECT_EQ(display->get_scene(), &scene());
  display->set_gizmo_rotate();
  EXPECT_TRUE(selection.is_gizmo_rotate());
  display->select(cube);
  EXPECT_EQ(selection.get_selected(), cube);
  display->set_pick_position({10, 20});
  display->set_pick_button(true);
  display->set_drag_button(true);
}

// The picking road: the pointer the scene display reports reaches the editor pipe's filter through the selection
// tasks, and the pick comes back in the next frame as the back end's selection. The default scene's cube
// shows in the lower middle of the editor screen. Held down over many frames, the button picks once.
TEST_F(Service, APressOverTheCubeSelectsItOnce) {
  ui::ISelectionTasks& selection = tasks().selection();
  auto cube = scene().root_objects()[3];
  ASSERT_EQ(cube->name(), "Cube");
  // The render system takes new objects in on its refill timers.
  for (int frame = 0; frame < 8; ++frame) {
    engine->update();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  selection.set_pick_position({960, 800});
  selection.set_pick_button(true);
  int frames = 0;
  for (; frames < 8 && !selection.get_selected(); ++frames) {
    engine->update();
  }
  EXPECT_EQ(selection.get_selected(), cube);
  // The frame that reads the press asks, and the next one answers before it is drawn.
  EXPECT_LE(frames, 2);

  selection.select(nullptr);
  for (int frame = 0; frame < 4; ++frame) {
    engine->update();
  }
  EXPECT_FALSE(selection.get_selected()) << "still the same press";
}

// The editor pipe's filter reads the pointer through the selection tasks' callbacks each frame; the editor pipe
// outlives the service in the scene, and frames drawn after the service is gone reach nothing of it.
TEST_F(Service, FramesPickThroughTheTasksAndNotOnceTheServiceIsGone) {
  test_support::LogCapture engine_log("engine");
  ui::ISelectionTasks& selection = tasks().selection();
  selection.set_pick_position({0, 0});
  selection.set_pick_button(true);
  for (int frame = 0; frame < 8 && !engine_log.contains("Unselect Object"); ++frame) {
    engine->update();
  }
  EXPECT_TRUE(engine_log.contains("Unselect Object")) << "a press over nothing picks nothing";

  selection.set_pick_button(false);
  engine->update();
  selection.set_pick_button(true);
  base.reset();
  service.reset();
  const std::size_t before = engine_log.count("Unselect Object");
  for (int frame = 0; frame < 8; ++frame) {
    engine->update();
  }
  EXPECT_EQ(engine_log.count("Unselect Object"), before);
}

} // namespace
} // namespace service_test
