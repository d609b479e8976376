#pragma once
// The editor's back end: owns the media registry, the scene model, the
// material provider, the workspace and the assets manager, and offers the
// document-level operations the user interface drives: load and save a
// workspace, import and export sub-groups, import 3D models, create the
// skybox, set the default folder, ask before closing, hold the selection and
// the editor objects. Everything the user must see is reported through the
// user-interface service's notification box; no failure of these operations
// leaves them as an exception.
//
// Thread rules: main thread only; no locks. Notification answers run later on
// the main thread.

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/media_assets/media_assets.h"
#include "app/workspace/manager/workspace_manager.h"
#include "app/workspace/model/assets_manager.h"
#include "app/workspace/model/material_provider.h"
#include "app/workspace/model/scene_builder.h"
#include "app/workspace/model/scene_model.h"
#include "app/workspace/model/ui_service.h"
#include "base/image.h"
#include "engine/engine_controller.h"
#include "engine/selection_callbacks.h"
#include "engine/selection_filter.h"

namespace ostrel::kelvo {

// The editor's own objects, never saved with a workspace.
struct EditorObjects {
  std::shared_ptr<engine::IGameObject> camera;
  std::shared_ptr<engine::IGameObject> pipe;
  std::shared_ptr<engine::IGameObject> screen;
};

// The configured default directory. The application shell's configuration
// file stands behind it; the back end only reads and sets it.
class IDefaultDirConfig {
public:
  struct SetResult {
    bool ok = false;
    std::string message;
  };
  virtual ~IDefaultDirConfig() = default;
  virtual std::string default_path() const = 0;
  virtual SetResult set_default_path(const std::filesystem::path& path) = 0;
};

class AppBackend {
public:
  // Needs the renderer back end with its device in the process-wide slot.
  AppBackend(EngineController* engine, std::unique_ptr<IDefaultDirConfig> config);
  ~AppBackend();
  AppBackend(const AppBackend&) = delete;
  AppBackend& operator=(const AppBackend&) = delete;

  // [SECTION] workspace
  // A workspace folder, an older folder holding "master.json", or a ".wbrm" file.
  void load_workspace_(std::string_view path);
  // "<folder>/<folder name>.wbrm", the scene in "workspace", the user-interface state in "tool_ui".
  void save_worskpace(std::string_view folder);
  std::optional<std::filesystem::path> get_tool_ui_dir() const;

  // [SECTION] sub-groups and models
  // Writes the selection to "<path>.sub_grp".
  void export_selected_obj_sub_group(const std::filesystem::path& path);
  void import_obj_sub_group(const std::filesystem::path& path);
  // What starting an import came to: the read started, or not and the text that says why, naming the file.
  struct ImportOutcome {
    bool ok = false;
    std::string message;
  };
  // Refuses at once a path that is not a regular file; else starts the model's read (its trial in the
  // checking program, then the reader's own) off this thread, so that a long one never holds the editor's
  // frame; finish_imports converts it into the scene and says in a box how it went, with the cause of a
  // failure. A refusal is boxed only when `box_failure` is set (a caller that keeps its own pop-up open shows
  // the message itself).
  ImportOutcome import_3D_obj(const std::filesystem::path& path, bool box_failure = true);
  // Converts each model whose read is over and shows its box; called once a frame. Answers how
  // many models are still being read.
  std::size_t finish_imports();
  // The models being read, oldest first, each with the time its read has taken so far.
  std::vector<std::pair<std::filesystem::path, std::chrono::steady_clock::duration>> models_loading() const;
  std::unique_ptr<SceneBuilder> make_scene_builder();
  // A root object "SkyBox" over a cube map of the six faces, in order.
  void create_skybox(const utils::Image faces[6]);

  // Takes the object and its descendants out of the scene, and ends what only they used: each media player they
  // showed that no object left shows is stopped and unlisted, with its source when no other player plays it.
  // False when the object was not in the scene.
  bool delete_object(const std::shared_ptr<engine::IGameObject>& object);

  // [SECTION] editor objects and selection
  // Once, after the user-interface context exists: the editor objects, then the default scene.
  void init_editor();
  EditorObjects get_editor_objects() const { return editor_objects_; }
  // These five need init_editor (std::logic_error before).
  void select_object(const std::shared_ptr<engine::IGameObject>& object);
  std::shared_ptr<engine::IGameObject> get_selected_object() const { return selection_.lock(); }
  void set_selection_callbacks(std::function<std::array<unsigned, 2>()> mouse_point, std::function<bool()> held,
                               std::function<bool()> clicked);
  int get_gizmo_mode() const;
  void set_gizmo_mode(const int& mode);

  // [SECTION] settings and services
  void set_default_dir(const std::filesystem::path& path);
  std::string get_default_path() const { return config_->default_path(); }
  void set_user_name(std::string_view name) { user_name_ = std::string(name); }
  std::optional<std::string> get_user_name() const { return user_name_; }
  // Every operation that reports calls it; an empty getter throws std::bad_function_call.
  void set_ui_service(std::function<ui::IService&()> service) { ui_service_ = std::move(service); }
  // Asks "Do you want to close the Application?"; "Yes" closes it.
  void close_button_triggered();
  // Closes without asking: stops the engine's main loop, after which the program tears down (recordings
  // finished, the log flushed) as it does on the menu's Close.
  void close_application();

  MediaAssets& get_media_assets() { return media_assets_; }
  SceneModel& get_scene_model() { return scene_model_; }
  MaterialProvider& get_material_provider() { return material_provider_; }
  WorkspaceManager& get_workspace() { return *workspace_; }
  assets::AssetsManager& get_assets_manager() { return *assets_; }

private:
  void notify(NotificationInfo info);
  void report_import(const std::filesystem::path& path, const modelIO::ImportOutcome& outcome);
  void dispatch_load(const std::filesystem::path& path);
  // False when the scene load failed (its box shown); nothing else of the open workspace then changes.
  bool read_workspace_file(const std::filesystem::path& file);
  bool load_scene_folder(const std::filesystem::path& folder);
  void save_to(const std::filesystem::path& folder);
  engine::SelectionFilter& selection_filter() const;

  EngineController* engine_;
  MediaAssets media_assets_;
  SceneModel scene_model_;
  MaterialProvider material_provider_;
  Workspace workspace_;
  std::unique_ptr<assets::AssetsManager> assets_;
  std::weak_ptr<engine::IGameObject> selection_;
  engine::SelectionFilter* selection_filter_ = nullptr;
  std::function<ui::IService&()> ui_service_;
  EditorObjects editor_objects_;
  std::optional<std::string> user_name_;
  std::optional<std::filesystem::path> current_folder_;
  std::unique_ptr<IDefaultDirConfig> config_;
  // Last, so that reads still running are stopped and waited for before anything else goes.
  struct ModelImport {
    std::filesystem::path path;
    std::chrono::steady_clock::time_point started;
    std::stop_source stop;
    std::future<modelIO::ModelRead> read;
  };
  std::vector<ModelImport> imports_;
};

} // namespace ostrel::kelvo
