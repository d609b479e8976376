#pragma once
// The application service: the one object through which menus, widgets and pop-ups reach the rest of the
// program (the back end, the default folder, the file dialog, presentation mode), and the task objects it hands
// out through one hub. Widgets, menus and pop-ups hold it as `std::shared_ptr<IAppService>`; the references the
// accessors return point into the service and must not be kept beyond its life.
//
// Thread rules: main thread only, except where an operation says otherwise (the file dialog's answer).

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ui/file_select_info.h"
#include "base/image.h"

namespace ostrel::engine {
class IGameObject;
class PipeComponent;
class VideoPlayerComponent;
} // namespace ostrel::engine

namespace ostrel::media {
class IMediaSource;
struct VideoInfo;
struct AudioInfo;
} // namespace ostrel::media

namespace ostrel::kelvo {

class AppBackend;
class IContextBase;

namespace ui {

// Adds objects to the scene at the root, and opens the creation pop-ups.
class ICreation {
public:
  virtual ~ICreation() = default;
  // Each adds one object of the scene model at the root and logs its name.
  virtual void add_cube() = 0;
  virtual void add_sphere() = 0;
  virtual void add_cone() = 0;
  virtual void add_plane() = 0;
  virtual void add_direction_light() = 0;
  virtual void add_spot_light() = 0;
  // Point light, camera and screen: the editor cannot create these yet; they do nothing.
  virtual void add_point_light() = 0;
  // An empty object named "GameObj".
  virtual void add_game_object() = 0;
  virtual void add_camera() = 0;
  virtual void add_screen() = 0;
  // Queue their pop-ups on the user-interface base; nothing while it is gone.
  virtual void open_skybox_popup() = 0;
  virtual void open_import_3d_popup() = 0;
  // Plays `source` on the object through a new player that replaces the one it had and takes that one's play
  // state (playing when there was none), puts its video on the object's first material, and returns the
  // object's video-player component. `play` starts the new player at once.
  virtual std::shared_ptr<engine::VideoPlayerComponent>
  add_player_to_object(const std::shared_ptr<engine::IGameObject>& object, std::shared_ptr<media::IMediaSource> source,
                       bool play) = 0;
};

// Attaches outputs to a pipe: an MP4 recording and the external presentation window.
class IObjectModification {
public:
  virtual ~IObjectModification() = default;
  // Makes the "File Sink" sink named `name` (its file) from the settings, registers it and a streamer for it,
  // and adds a recording filter to the pipe; starts the streamer when `start` is set. False, with nothing added,
  // when there is no file-sink creator, it refuses the settings, or no sink or streamer could be made.
  virtual bool create_file_sink(const std::shared_ptr<engine::PipeComponent>& pipe, std::string_view name,
                                const media::VideoInfo& video, const std::vector<media::AudioInfo>& audio,
                                bool start) = 0;
  // The same on the selected object's pipe; false when the selection has none.
  virtual bool create_file_sink_on_selected(std::string_view name, const media::VideoInfo& video,
                                            const std::vector<media::AudioInfo>& audio, bool start) = 0;
  // Adds an external-window filter of `size` to the pipe; opens the window when `start` is set.
  virtual void add_ext_window_filter(const std::shared_ptr<engine::PipeComponent>& pipe, const utils::ImgSize& size,
                                     bool start) = 0;
  virtual void add_ext_window_filter_on_selected(const utils::ImgSize& size, bool start) = 0;
};

// Starts and stops the editor pipe's outputs. The Presentation menu offers the stop entries while `is_active`.
class IPresentation {
public:
  virtual ~IPresentation() = default;
  // The virtual camera is not driven from here; both only log.
  virtual void start_virtual_camera() = 0;
  // Opens the external window of the editor pipe, or offers the pop-up that makes one.
  virtual void start_present_to_window() = 0;
  // Starts the editor pipe's recording, or offers the pop-up that sets one up.
  virtual void start_recording() = 0;
  virtual void stop_present_to_window() = 0;
  virtual void stop_virtual_camera() = 0;
  virtual void stop_recording() = 0;
  // Whether the editor pipe's recording runs (opening and paused count): the menu's row follows it.
  virtual bool is_active() = 0;
};

class ISettings {
public:
  virtual ~ISettings() = default;
  // Switches the audio output of the play-stream mix (off at start).
  virtual void set_audio_callback(bool on) = 0;
  virtual bool get_audio_callback() = 0;
  // Queues the "Configurations" pop-up; nothing while the user-interface base is gone.
  virtual void open_configurations() = 0;
};

// The selection and the pointer over the scene display, for the editor pipe's selection filter and move gizmo.
// Gizmo modes: 0 translate, 1 scale, 2 rotate.
class ISelectionTasks {
public:
  virtual ~ISelectionTasks() = default;
  // An empty pointer clears the selection.
  virtual void select(const std::shared_ptr<engine::IGameObject>& object) = 0;
  // Empty when nothing is selected or the object is gone.
  virtual std::shared_ptr<engine::IGameObject> get_selected() = 0;
  // The screen pixel under the pointer.
  virtual void set_pick_position(const std::array<unsigned, 2>& position) = 0;
  // The picking button (right mouse button) is down; a pick happens once per press.
  virtual void set_pick_button(bool down) = 0;
  // The dragging button (left mouse button) is down.
  virtual void set_drag_button(bool down) = 0;
  virtual void set_gizmo_translate() = 0;
  virtual void set_gizmo_rotate() = 0;
  virtual void set_gizmo_scale() = 0;
  virtual bool is_gizmo_translate() = 0;
  virtual bool is_gizmo_rotate() = 0;
  virtual bool is_gizmo_scale() = 0;
};

class IUserProfile {
public:
  virtual ~IUserProfile() = default;
  // Empty unless the back end was given one.
  virtual std::optional<std::string> get_user_name() = 0;
};

// The workspace and sub-group pop-ups, made by the editor's widget set.
class IWorkspace {
public:
  virtual ~IWorkspace() = default;
  virtual void open_load_workspace_popup() = 0;
  virtual void open_save_workspace_popup() = 0;
  virtual void open_export_subgroup_popup() = 0;
  virtual void open_import_subgroup_popup() = 0;
  // The user-interface base whose pop-up queue the pop-ups go on; given once it exists.
  virtual void set_ui_base(std::weak_ptr<IContextBase> base) = 0;
};

// The hub of the task objects.
class IActionTasks {
public:
  virtual ~IActionTasks() = default;
  virtual ICreation& creation() = 0;
  virtual IObjectModification& modification() = 0;
  virtual IPresentation& presentation() = 0;
  virtual ISettings& settings() = 0;
  virtual ISelectionTasks& selection() = 0;
  // The Widgets menu's "Download Workspace": does nothing.
  virtual void download_workspace() = 0;
};

} // namespace ui

class IAppService {
public:
  virtual ~IAppService() = default;
  // Valid for the life of the application.
  virtual AppBackend& get_backend() = 0;
  virtual std::filesystem::path get_default_dir() = 0;
  // Stores it in the configuration; the back end reports a failure itself.
  virtual void set_default_dir(const std::filesystem::path& folder) = 0;
  virtual ui::IWorkspace& workspace_tasks() = 0;
  // The open workspace's "tool_ui" folder; empty when no workspace is open.
  virtual std::optional<std::filesystem::path> get_workspace_paths() = 0;
  virtual ui::IActionTasks& action_tasks() = 0;
  virtual ui::IUserProfile& user_profile() = 0;
  // Opens the file dialog and returns at once. `on_chosen` runs later on the dialog's worker thread (never on
  // the main thread), only when a path was chosen. One dialog is open at a time: while one is, this returns
  // false and nothing is started. A request without a folder starts in the default folder.
  virtual bool select_file(const ui::FileSelectCreateInfo& request,
                           const std::function<void(ui::FileRetInfo&&)>& on_chosen) = 0;
  virtual bool is_full_screen() = 0;
  // Enters or leaves presentation mode, and switches the main window's full screen to match.
  virtual void set_presentation_mode(bool on) = 0;
};

} // namespace ostrel::kelvo
