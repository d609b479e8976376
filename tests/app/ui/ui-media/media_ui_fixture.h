/*
 * Turns what pop-up code asks of the application into plain records that a test can compare. A
 * PopupContext built on a TestService reaches RecordingTasks through action_tasks(), and sink,
 * window and player requests end up in its vectors. File requests go another way: select_file
 * stores the callback, answer_dialog runs it on a second thread, and a later editor_frame drains
 * the mailbox before drawing. When work finishes on threads the test does not control,
 * frames_until repeats such frames until a condition holds.
 */
#pragma once
// What the media pop-ups and widgets need around them in a test: an application service whose tasks record what
// they are asked, a file dialog answered by the test from a thread of its own (as the real one answers), and a
// headless ImGui frame that drains the mailbox and runs the pop-up queue as the editor's frame does.

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/ui/app_service.h"
#include "app/ui/popup.h"
#include "frames/media_interfaces.h"
#include "tests/app/ui/popups/imgui_harness.h"

namespace ostrel::kelvo::test {

// One request for a file sink, from either of the two create calls. The values are copies, so they
// stay readable after the pop-up that sent them is gone.
struct SinkCall {
  std::shared_ptr<engine::PipeComponent> pipe;
  std::string name;
  media::VideoInfo video;
  std::vector<media::AudioInfo> audio;
  bool start = false;
  // Tells which call was used. A null pipe alone would not show it, since create_file_sink records
  // whatever pipe it is given.
  bool on_selected = false;
};

// Filled like SinkCall: a request for the selected object has a null pipe and on_selected true.
struct WindowCall {
  std::shared_ptr<engine::PipeComponent> pipe;
  utils::ImgSize size;
  bool start = false;
  bool on_selected = false;
};

// Holds shared pointers, so a test can check that the very same object and source were passed on,
// not equal ones.
struct PlayerCall {
  std::shared_ptr<engine::IGameObject> object;
  std::shared_ptr<media::IMediaSource> source;
  bool play = false;
};

// One object plays all the task roles, so a test finds every record in one place whichever
// interface the caller went through.
class RecordingTasks final : public ui::IActionTasks,
                             public ui::ICreation,
                             public ui::IObjectModification,
                             public ui::IPresentation,
                             public ui::ISettings,
                             public ui::ISelectionTasks {
public:
  ui::ICreation& creation() override { return *this; }
  ui::IObjectModification& modification() override { return *this; }
  ui::IPresentation& presentation() override { return *this; }
  ui::ISettings& settings() override { return *this; }
  ui::ISelectionTasks& selection() override { return *this; }
  void download_workspace() override {}

  void add_cube() override {}
  void add_sphere() override {}
  void add_cone() override {}
  void add_plane() override {}
  void add_direction_light() override {}
  void add_spot_light() override {}
  void add_point_light() override {}
  void add_game_object() override {}
  void add_camera() override {}
  void add_screen() override {}
  void open_skybox_popup() override {}
  void open_import_3d_popup() override {}
  std::shared_ptr<engine::VideoPlayerComponent> add_player_to_object(const std::shared_ptr<engine::IGameObject>& object,
                                                                     std::shared_ptr<media::IMediaSource> source,
                                                                     bool play) override {
    players.push_back({object, std::move(source), play});
    // The call is recorded but no component is made, so code under test gets null here even though
    // the request counts as received.
    return nullptr;
  }

  bool create_file_sink(const std::shared_ptr<engine::PipeComponent>& pipe, std::string_view name,
                        const media::VideoInfo& video, const std::vector<media::AudioInfo>& audio,
                        bool start) override {
    // The name arrives as a view that may end with the call, so it is stored as a string of its
    // own.
    sinks.push_back({pipe, std::string(name), video, audio, start, false});
    // Always reports success; a refused sink cannot be played through this class.
    return true;
  }
  bool create_file_sink_on_selected(std::string_view name, const media::VideoInfo& video,
                                    const std::vector<media::AudioInfo>& audio, bool start) override {
    sinks.push_back({nullptr, std::string(name), video, audio, start, true});
    return true;
  }
  void add_ext_window_filter(const std::shared_ptr<engine::PipeComponent>& pipe, const utils::ImgSize& size,
                             bool start) override {
    windows.push_back({pipe, size, start, false});
  }
  void add_ext_window_filter_on_selected(const utils::ImgSize& size, bool start) override {
    windows.push_back({nullptr, size, start, true});
  }

  void start_virtual_camera() override {}
  void start_present_to_window() override {}
  void start_recording() override {}
  void stop_present_to_window() override {}
  void stop_virtual_camera() override {}
  void stop_recording() override {}
  bool is_active() override { return false; }

  void set_audio_callback(bool) override {}
  bool get_audio_callback() override { return false; }
  void open_configurations() override {}

  // The selection is a plain shared pointer, null at first. Tests may also assign the member
  // directly, which has the same effect.
  void select(const std::shared_ptr<engine::IGameObject>& object) override { selected = object; }
  std::shared_ptr<engine::IGameObject> get_selected() override { return selected; }
  void set_pick_position(const std::array<unsigned, 2>&) override {}
  void set_pick_button(bool) override {}
  void set_drag_button(bool) override {}
  void set_gizmo_translate() override {}
  void set_gizmo_rotate() override {}
  void set_gizmo_scale() override {}
  // The gizmo answers are fixed: translate stays the reported mode whatever the setters above are
  // asked.
  bool is_gizmo_translate() override { return true; }
  bool is_gizmo_rotate() override { return false; }
  bool is_gizmo_scale() override { return false; }

  std::vector<SinkCall> sinks;
  std::vector<WindowCall> windows;
  std::vector<PlayerCall> players;
  std::shared_ptr<engine::IGameObject> selected;
};

// The service the pop-ups see. Its file dialog keeps the request; `answer_dialog` answers it from another thread.
class TestService final : public IAppService {
public:
  // Throws instead of returning a dummy, so a pop-up that starts to use the back end is noticed at
  // once.
  AppBackend& get_backend() override { throw std::logic_error("no back end in these tests"); }
  std::filesystem::path get_default_dir() override { return default_dir; }
  void set_default_dir(const std::filesystem::path& folder) override { default_dir = folder; }
  ui::IWorkspace& workspace_tasks() override { throw std::logic_error("no workspace tasks in these tests"); }
  std::optional<std::filesystem::path> get_workspace_paths() override { return std::nullopt; }
  ui::IActionTasks& action_tasks() override { return tasks; }
  ui::IUserProfile& user_profile() override { throw std::logic_error("no user profile in these tests"); }
  // Returns at once with the dialog still unanswered. A second request before an answer replaces
  // the pending callback, while both stay listed in requests.
  bool select_file(const ui::FileSelectCreateInfo& request,
                   const std::function<void(ui::FileRetInfo&&)>& on_chosen) override {
    std::lock_guard lock(mutex_);
    requests.push_back(request);
    pending_ = on_chosen;
    return true;
  }
  bool is_full_screen() override { return false; }
  void set_presentation_mode(bool) override {}

  // The user picks `path` in the last dialog; the answer runs on a thread of its own, as the real one's does.
  void answer_dialog(const std::string& path) {
    std::function<void(ui::FileRetInfo &&)> callback;
    {
      std::lock_guard lock(mutex_);
      // Taking the callback out leaves none pending, so each request can be answered once and a
      // second answer throws below.
      callback = std::exchange(pending_, nullptr);
    }
    if (!callback) {
      throw std::logic_error("no dialog is open");
    }
    // The callback runs after the lock is released, so it may open another dialog through
    // select_file without a deadlock. Joining means it has finished when answer_dialog returns;
    // what it posted to the mailbox still needs a frame to take effect.
    std::thread([callback, path] {
      ui::FileRetInfo info;
      info.path = path;
      callback(std::move(info));
    }).join();
  }

  // Public so that tests can set the selection and read or clear the records between steps.
  RecordingTasks tasks;
  std::filesystem::path default_dir = std::filesystem::temp_directory_path();
  std::vector<ui::FileSelectCreateInfo> requests;

private:
  // Guards the pending callback and the adding of requests; tests read the requests vector
  // directly, without it.
  std::mutex mutex_;
  std::function<void(ui::FileRetInfo&&)> pending_;
};

// One editor frame: the mailbox's answers, then `body` (widgets), then the pop-up queue.
inline ostrel::test::ImGuiHarness::Body editor_frame(PopupContext& popups, std::function<void()> body = {}) {
  // The context is held by reference and must outlive the returned function; the body is copied
  // into it.
  return [&popups, body] {
    // Drained first, so an answer that has already arrived is seen by the widgets and pop-ups of
    // this same frame.
    popups.mailbox().drain();
    if (body) {
      body();
    }
    popups.run();
  };
}

// Draws frames until `done` holds (answers from other threads land in between); false after `limit` frames.
inline bool frames_until(ostrel::test::ImGuiHarness& gui, const ostrel::test::ImGuiHarness::Body& frame,
                         const std::function<bool()>& done, int limit = 2000) {
  // The condition is tested after each frame, so at least one is drawn when limit is positive.
  // With the default, 2000 rounds of 2 ms give other threads at least 4 seconds before the result
  // is false.
  for (int i = 0; i < limit; ++i) {
    gui.frame(frame);
    if (done()) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

} // namespace ostrel::kelvo::test
