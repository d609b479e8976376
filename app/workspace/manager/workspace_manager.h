#pragma once
// The workspace manager: the open scene with everything it refers to,
// written into a workspace folder or replaced by the content of one.
//
// A folder holds "master.json", "components.json", "action_tasks.json",
// "materials.json", "bin_data" and the folders "Textures" and "media_assets";
// folders of the older all-JSON layout hold "textures.json", "samplers.json"
// and "mesh_points.json" in place of "bin_data" and are still read.
//
// Saves are atomic and touch only the entries the save writes (see
// workspace_folder.h): the new ones are written into "<folder>.kelvo-new"
// beside the folder, every file under a temporary name renamed into place and
// synced, and then take the old ones' places. A save that fails anywhere
// leaves the folder as it was. A process ended after the new entries were
// complete leaves "<folder>.kelvo-ready": load and save finish its install
// first.
//
// A load reads into fresh stores and swaps only on success: a failed load
// leaves the open scene, its materials, the stores and the media registry as
// they were.
//
// Thread rules: none of its own; load and save run on the main thread, which
// alone uses the scene, the stores and the registry.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/media_assets/media_assets.h"
#include "app/workspace/manager/workspace_folder.h"
#include "app/workspace/store/action_task_store.h"
#include "app/workspace/store/component_store.h"
#include "app/workspace/store/device_stores.h"
#include "app/workspace/store/material_operations.h"
#include "app/workspace/store/video_filter_parser_manager.h"
#include "backend/device/device.h"
#include "backend/graph/material_manager.h"
#include "engine/game_object.h"
#include "engine/scene.h"

namespace ostrel::kelvo {

// The outcome of a load or a save: "Load Successful" / "Save Successful", or the failure's text.
struct WorkspaceResult {
  WorkspaceResult() = default;
  WorkspaceResult(bool ok_, std::string message_, std::string warning_ = {})
      : ok(ok_), message(std::move(message_)), warning(std::move(warning_)) {}

  bool ok = false;
  std::string message;
  // What a save that succeeded left beside the folder for the user to remove (see discard_leftover); empty
  // otherwise.
  std::string warning;
};

using SceneHandle = std::function<engine::Scene&()>;

// Test seam: called with each file or folder a save is about to write or
// rename; an exception thrown there fails the save as a failed write would.
using SaveStepHook = std::function<void(const std::filesystem::path&)>;

class WorkspaceManager {
public:
  WorkspaceManager(SceneHandle scene_handle, backend::MaterialLibrary& material_library, backend::Device& device,
                   MediaAssets& media_assets);
  ~WorkspaceManager();
  WorkspaceManager(const WorkspaceManager&) = delete;
  WorkspaceManager& operator=(const WorkspaceManager&) = delete;

  // Replaces the open scene (after the editor objects, which stay first) and
  // the stores with the folder's content. `on_error` hears of every media
  // asset that cannot be re-created, and, once after a load that succeeded,
  // of the components and component references the load left out. A failure's
  // message names the file and, where there is one, the entry.
  WorkspaceResult load(std::string_view folder, const ErrorReporter& on_error);
  // Writes the open scene, without the editor objects, into the folder.
  WorkspaceResult save(std::string_view folder);

  // The main camera, window screen and editor pipe: never saved, kept across loads.
  void set_editor_objects(std::vector<std::shared_ptr<engine::IGameObject>> objects);
  const std::vector<std::shared_ptr<engine::IGameObject>>& get_editor_objects() const { return editor_objects; }

  ICompSerializerQuery& component_serializer_query() { return *components; }
  IVideoFilterService& video_filter_service() { return video_filters; }

  // Material and sampler operations of the asset widgets (see MaterialOperations).
  void add_material(const std::string& name);
  void remove_material(const std::weak_ptr<backend::Material>& material);
  void remove_material_texture(const std::weak_ptr<backend::Material>& material, const std::string& slot);
  void rename_material(const std::weak_ptr<backend::Material>& material, const std::string& name);
  std::shared_ptr<backend::Sampler> create_sampler(const std::weak_ptr<backend::Material>& material,
                                                   const std::shared_ptr<backend::Texture>& texture);
  void update_sampler(const std::shared_ptr<backend::Sampler>& sampler, const backend::SamplerDesc& desc);

  // The stores, for the editor's asset stores and tests.
  DevObjStores& get_stores() { return *stores; }
  ComponentStore& get_components() { return *components; }
  ActionTaskStore& get_tasks() { return *tasks; }

  void set_save_step_hook(SaveStepHook hook) { save_step_hook = std::move(hook); }

private:
  struct LoadState;

  WorkspaceResult load_folder(const std::filesystem::path& folder, const ErrorReporter& on_error);
  WorkspaceResult save_folder(const std::filesystem::path& folder);
  void read_folder(const std::filesystem::path& folder, LoadState& state);
  void write_folder(engine::Scene& scene, const std::filesystem::path& staging);
  void step(const std::filesystem::path& target) const;
  void report_skipped(const std::filesystem::path& folder, const ErrorReporter& on_error);

  SceneHandle scene_handle;
  backend::MaterialLibrary& material_library;
  backend::Device& device;
  MediaAssets& media_assets;
  std::vector<std::shared_ptr<engine::IGameObject>> editor_objects;
  VideoFilterParserManager video_filters;
  std::unique_ptr<DevObjStores> stores;
  std::unique_ptr<ComponentStore> components;
  std::shared_ptr<ActionTaskStore> tasks;
  MaterialOperations material_operations;
  SaveStepHook save_step_hook;
};

// The handle the application back end holds; every operation is the manager's.
using Workspace = std::unique_ptr<WorkspaceManager>;

// The media players the objects and their descendants show (through their video player components), each once.
std::vector<std::shared_ptr<media::IMediaPlayer>>
media_players_shown_by(const std::vector<std::shared_ptr<engine::IGameObject>>& objects);

Workspace make_workspace_manager(SceneHandle scene_handle, backend::MaterialLibrary& material_library,
                                 backend::Device& device, MediaAssets& media_assets);

} // namespace ostrel::kelvo
