#include "app/workspace/manager/workspace_manager.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "app/workspace/components/serializer_registry.h"
#include "app/workspace/formats/block_dump.h"
#include "app/workspace/formats/json_table.h"
#include "app/workspace/formats/material_table.h"
#include "app/workspace/formats/mesh_table.h"
#include "app/workspace/formats/sampler_table.h"
#include "app/workspace/formats/scene_document.h"
#include "app/workspace/formats/streams.h"
#include "app/workspace/formats/texture_table.h"
#include "base/file_checks.h"
#include "base/logger.h"
#include "engine/material_component.h"
#include "engine/video_player_component.h"

// [SECTION] Snapshots: what a failed load puts back
// [SECTION] Construction and forwarding
// [SECTION] Load
// [SECTION] Save

namespace ostrel::kelvo {

namespace fs = std::filesystem;

namespace {

// [SECTION] Snapshots: what a failed load puts back

// The name of the material that a material library registers when it is made.
constexpr std::string_view library_material_name = "default_material";

// Material names are told apart without regard to letter case.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

struct StoreContents {
  std::vector<std::shared_ptr<backend::MeshWrapper>> meshes;
  std::vector<std::shared_ptr<backend::Texture>> textures;
  std::vector<bool> store_image;
  std::vector<std::shared_ptr<backend::Sampler>> samplers;
  std::vector<std::weak_ptr<backend::Material>> materials;
  fs::path image_folder;
};

StoreContents contents_of(DevObjStores& stores) {
  StoreContents contents{stores.meshes.get_all(),   stores.textures.get_all(),  {},
                         stores.samplers.get_all(), stores.materials.get_all(), stores.textures.image_folder};
  for (std::uint32_t i = 0; i < stores.textures.size(); ++i) {
    contents.store_image.push_back(stores.textures.store_image(i));
  }
  return contents;
}

// The material store's entries in order, a lost material's place kept.
void fill_materials(MaterialStore& store, const std::vector<std::weak_ptr<backend::Material>>& materials) {
  store.clear();
  for (const auto& material : materials) {
    if (material.expired()) {
      store.append_missing();
    } else {
      store.add(material);
    }
  }
}

void fill(DevObjStores& stores, const StoreContents& contents) {
  stores.meshes.clear();
  for (const auto& mesh : contents.meshes) {
    stores.meshes.add(mesh);
  }
  stores.textures.clear();
  for (std::size_t i = 0; i < contents.textures.size(); ++i) {
    stores.textures.add(contents.textures[i]);
    stores.textures.set_store_image(stores.textures.size() - 1, contents.store_image[i]);
  }
  stores.samplers.clear();
  for (const auto& sampler : contents.samplers) {
    stores.samplers.add(sampler);
  }
  fill_materials(stores.materials, contents.materials);
  stores.textures.image_folder = contents.image_folder;
}

struct RegistryContents {
  std::vector<std::pair<std::string, MSourceType>> sources;
  std::vector<std::pair<std::string, MSinkType>> sinks;
  std::vector<PlayerEntry> players;
  std::vector<StreamerEntry> streamers;
};

RegistryContents contents_of(MediaAssets& assets) {
  RegistryContents contents;
  for (const auto& [creator, list] : assets.sources().data()) {
    for (const auto& record : list) {
      contents.sources.emplace_back(creator, record);
    }
  }
  for (const auto& [creator, list] : assets.sinks().data()) {
    for (const auto& record : list) {
      contents.sinks.emplace_back(creator, record);
    }
  }
  contents.players = assets.players().entries();
  contents.streamers = assets.streamers().entries();
  return contents;
}

// The same media objects as before the load, so that the open scene's players go on as they were.
void restore(MediaAssets& assets, const RegistryContents& contents) {
  assets.players().clear();
  assets.streamers().clear();
  assets.sources().clear();
  assets.sinks().clear();
  for (const auto& [creator, record] : contents.sources) {
    assets.sources().add(creator, record);
  }
  for (const auto& [creator, record] : contents.sinks) {
    assets.sinks().add(creator, record);
  }
  for (const PlayerEntry& entry : contents.players) {
    assets.players().add(entry.name, entry.player, entry.source.lock(), entry.source_flag);
  }
  for (const StreamerEntry& entry : contents.streamers) {
    assets.streamers().add(entry.name, entry.streamer, entry.sink.lock());
  }
  assets.update_play_stream_mix();
}

void for_each_object(const std::vector<std::shared_ptr<engine::IGameObject>>& objects,
                     const std::function<void(const engine::IGameObject&)>& visit) {
  for (const auto& object : objects) {
    visit(*object);
    for_each_object(object->children(), visit);
  }
}

// Runs `read`; its failure is thrown again naming the file (unless its text does) and, where `entry` gives one,
// the entry.
template <typename F> void reading(const fs::path& file, const std::function<std::string()>& entry, F&& read) {
  try {
    read();
  } catch (const std::exception& e) {
    const std::string where = entry ? entry() : std::string();
    const std::string_view what = e.what();
    const bool named = what.find(file.string()) != std::string_view::npos;
    throw std::runtime_error(
        fmt::format("{}{}{}", what, named ? "" : ", in " + file.string(), where.empty() ? "" : ", " + where));
  }
}

// Entry `index` of a table, named by its "key" (or "name") and its data cut short.
std::string entry_text(const nlohmann::json& entry, std::size_t index, const char* kind) {
  std::string text = fmt::format("{} {}", kind, index);
  for (const char* label : {"key", "name", "Name"}) {
    if (entry.is_object() && entry.contains(label) && entry.at(label).is_string()) {
      text += fmt::format(" \"{}\"", entry.at(label).get<std::string>());
      break;
    }
  }
  std::string data = entry.dump();
  if (data.size() > 200) {
    data = data.substr(0, 200) + "...";
  }
  return text + " " + data;
}

// The entries of the table `list` in `file`, streamed into `read`; a failure names the file and the entry.
void read_table(const fs::path& file, const char* list, const char* kind,
                const std::function<void(const nlohmann::json&)>& read) {
  read_json_table(file, list, [&](const nlohmann::json& entry, std::size_t index) {
    reading(
        file, [&] { return entry_text(entry, index, kind); }, [&] { read(entry); });
  });
}

// The editor objects are out of the scene while it is written, and back in it on every path.
class EditorObjectsAside {
public:
  EditorObjectsAside(engine::Scene& scene, const std::vector<std::shared_ptr<engine::IGameObject>>& objects)
      : scene_(scene), objects_(objects), order_(std::as_const(scene).root_objects()) {
    for (const auto& object : objects_) {
      scene_.remove_obj(object);
    }
  }
  ~EditorObjectsAside() {
    try {
      for (const auto& object : objects_) {
        scene_.add_obj(object, nullptr);
      }
      restore_order();
    } catch (const std::exception& e) {
      utils::get_logger()->error("Editor objects not restored: {}", e.what());
    }
  }
  EditorObjectsAside(const EditorObjectsAside&) = delete;
  EditorObjectsAside& operator=(const EditorObjectsAside&) = delete;

private:
  // Back where they were among the roots, as the scene graph showed them: added again they would come last. Roots
  // that came or went meanwhile keep their places after the others.
  void restore_order() {
    // Places looked up once each, so a show of many roots restores in linear time.
    std::unordered_map<const engine::IGameObject*, std::size_t> places;
    places.reserve(order_.size());
    for (std::size_t i = 0; i < order_.size(); ++i) {
      places.emplace(order_[i].get(), i);
    }
    auto& roots = scene_.root_objects();
    std::vector<std::pair<std::size_t, std::shared_ptr<engine::IGameObject>>> placed;
    placed.reserve(roots.size());
    for (auto& object : roots) {
      const auto hit = places.find(object.get());
      placed.emplace_back(hit != places.end() ? hit->second : order_.size(), std::move(object));
    }
    std::stable_sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < roots.size(); ++i) {
      roots[i] = std::move(placed[i].second);
    }
  }

  engine::Scene& scene_;
  const std::vector<std::shared_ptr<engine::IGameObject>>& objects_;
  const std::vector<std::shared_ptr<engine::IGameObject>> order_;
};

// A write the file refuses fails the save with the file's path.
class CheckedStream : public stream::IOutputStream {
public:
  CheckedStream(stream::IOutputStream& out, fs::path path) : out_(out), path_(std::move(path)) {}
  bool write(std::string_view text) override { return check(out_.write(text)); }
  bool write(std::span<const std::byte> bytes) override { return check(out_.write(bytes)); }

private:
  bool check(bool ok) {
    if (!ok) {
      throw std::runtime_error(fmt::format("Cannot write {}{}", path_.string(), stream::cause_of(out_)));
    }
    return true;
  }

  stream::IOutputStream& out_;
  fs::path path_;
};

} // namespace

// [SECTION] Construction and forwarding

WorkspaceManager::WorkspaceManager(SceneHandle scene_handle_, backend::MaterialLibrary& material_library_,
                                   backend::Device& device_, MediaAssets& media_assets_)
    : scene_handle(std::move(scene_handle_)), material_library(material_library_), device(device_),
      media_assets(media_assets_), stores(std::make_unique<DevObjStores>(device_, material_library_)),
      components(std::make_unique<ComponentStore>()), tasks(std::make_shared<ActionTaskStore>(*components)),
      material_operations(material_library_, device_, stores->materials) {
  register_component_serializers(
      {*components, tasks, stores->meshes, stores->textures, stores->materials, media_assets.players()});
  register_task_serializers(*tasks);
}

WorkspaceManager::~WorkspaceManager() { utils::get_logger()->debug("Workspace Manager Destruct"); }

std::vector<std::shared_ptr<media::IMediaPlayer>>
media_players_shown_by(const std::vector<std::shared_ptr<engine::IGameObject>>& objects) {
  std::vector<std::shared_ptr<media::IMediaPlayer>> shown;
  for_each_object(objects, [&shown](const engine::IGameObject& object) {
    for (const auto& component : object.get_all<engine::VideoPlayerComponent>()) {
      if (auto player = component->get_media_player();
          player && std::find(shown.begin(), shown.end(), player) == shown.end()) {
        shown.push_back(std::move(player));
      }
    }
  });
  return shown;
}

Workspace make_workspace_manager(SceneHandle scene_handle, backend::MaterialLibrary& material_library,
                                 backend::Device& device, MediaAssets& media_assets) {
  return std::make_unique<WorkspaceManager>(std::move(scene_handle), material_library, device, media_assets);
}

void WorkspaceManager::set_editor_objects(std::vector<std::shared_ptr<engine::IGameObject>> objects) {
  editor_objects = std::move(objects);
}

void WorkspaceManager::add_material(const std::string& name) { material_operations.add_material(name); }

void WorkspaceManager::remove_material(const std::weak_ptr<backend::Material>& material) {
  material_operations.remove_material(material);
}

void WorkspaceManager::remove_material_texture(const std::weak_ptr<backend::Material>& material,
                                               const std::string& slot) {
  material_operations.remove_material_texture(material, slot);
}

void WorkspaceManager::rename_material(const std::weak_ptr<backend::Material>& material, const std::string& name) {
  material_operations.rename_material(material, name);
}

std::shared_ptr<backend::Sampler> WorkspaceManager::create_sampler(const std::weak_ptr<backend::Material>& material,
                                                                   const std::shared_ptr<backend::Texture>& texture) {
  return material_operations.create_sampler(material, texture);
}

void WorkspaceManager::update_sampler(const std::shared_ptr<backend::Sampler>& sampler,
                                      const backend::SamplerDesc& desc) {
  material_operations.update_sampler(sampler, desc);
}

void WorkspaceManager::step(const fs::path& target) const {
  if (save_step_hook) {
    save_step_hook(target);
  }
}

// [SECTION] Load

// What a load reads before anything of the open workspace changes: the
// documents, and the device objects and materials in stores of its own. The
// materials are made in a library of their own, as reading them into the
// editor's would take the open scene's materials away.
struct WorkspaceManager::LoadState {
  explicit LoadState(backend::Device& device) : fresh(device, library) {}

  backend::MaterialLibrary library;
  DevObjStores fresh;
  std::vector<std::shared_ptr<engine::IGameObject>> roots;
};

WorkspaceResult WorkspaceManager::load(std::string_view folder, const ErrorReporter& on_error) {
  try {
    return load_folder(normal_folder(fs::path(folder)), on_error);
  } catch (const std::exception& e) {
    utils::get_logger()->error("Error in Loading Workspace {}", e.what());
    return {false, e.what()};
  } catch (...) {
    utils::get_logger()->error("Unknown error in Loading Workspace");
    return {false, "Unknown error"};
  }
}

void WorkspaceManager::read_folder(const fs::path& folder, LoadState& state) {
  const bool binary = fs::exists(folder / "bin_data");
  DevObjStores& fresh = state.fresh;
  fresh.textures.image_folder = folder / "Textures";
  // The tables read once the open workspace starts to change are checked
  // first, so that a damaged one changes nothing.
  for (const char* name : {"master.json", "components.json", "action_tasks.json"}) {
    check_json_file(folder / name);
  }
  if (binary) {
    require_regular_file(folder / "bin_data");
    if (!std::ifstream(folder / "bin_data", std::ios::binary)) {
      throw std::runtime_error(fmt::format("Cannot Open File {}", (folder / "bin_data").string()));
    }
    reading(folder / "bin_data", nullptr, [&] {
      stream::InputStream in(folder / "bin_data");
      read_block_dump(fresh, in);
    });
  } else {
    // The older layout's tables, streamed as the others are.
    read_table(folder / "textures.json", "Textures", "texture",
               [&](const nlohmann::json& entry) { read_texture_table_entry(fresh.textures, entry); });
    read_table(folder / "samplers.json", "samplers", "sampler",
               [&](const nlohmann::json& entry) { read_sampler_table_entry(fresh.samplers, entry); });
    read_mesh_table_file(fresh.meshes, folder / "mesh_points.json");
  }
  begin_material_table(fresh.materials);
  read_table(folder / "materials.json", "materials", "material",
             [&](const nlohmann::json& entry) { read_material_table_entry(fresh.materials, entry); });
}

WorkspaceResult WorkspaceManager::load_folder(const fs::path& folder, const ErrorReporter& on_error) {
  recover_interrupted_save(folder);
  const bool binary = fs::exists(folder / "bin_data");
  if (binary) {
    utils::get_logger()->info("Load Using JSON and BINARY");
  } else {
    utils::get_logger()->info("Load Using JSON");
  }
  if (!fs::exists(folder)) {
    const std::string message = fmt::format("Given path \"{}\" does not exist. Not Loading Workspace", folder.string());
    utils::get_logger()->warn(message);
    return {false, message};
  }
  if (!fs::is_directory(folder)) {
    const std::string message =
        fmt::format("Given path \"{}\" is not a directory. Not Loading Workspace", folder.string());
    utils::get_logger()->warn(message);
    return {false, message};
  }
  const SceneHandle handle = scene_handle;
  engine::Scene& scene = handle();

  LoadState state(device);
  read_folder(folder, state);

  // From here on the editor's stores and registry change; until the swap
  // below, a failure puts them back as they were.
  const RegistryContents registry = contents_of(media_assets);
  const StoreContents previous = contents_of(*stores);
  try {
    media_assets.load(folder, on_error);
    StoreContents loaded = contents_of(state.fresh);
    fill(*stores, loaded);
    components->clear();
    components->skipped.clear();
    tasks->clear_all();
    tasks->skipped.clear();
    // Each table is read entry by entry as its text streams in.
    read_table(folder / "components.json", "Components", "component",
               [&](const nlohmann::json& entry) { components->deserialize_entry(entry); });
    read_table(folder / "action_tasks.json", "Tasks", "task",
               [&](const nlohmann::json& entry) { tasks->deserialize_entry(entry); });
    // The objects are built outside the scene, which stays as it is until they are all read.
    state.roots = read_scene_objects(folder / "master.json", handle, *components);
  } catch (...) {
    components->clear();
    components->skipped.clear();
    tasks->clear_all();
    tasks->skipped.clear();
    fill(*stores, previous);
    restore(media_assets, registry);
    throw;
  }

  // The swap. The materials move into the editor's library: the open scene's
  // ones go, the new objects' references follow theirs.
  std::map<const backend::Material*, std::weak_ptr<backend::Material>> moved;
  const std::vector<std::weak_ptr<backend::Material>> read = stores->materials.get_all();
  // The material the library makes for itself belongs to no show: it is made again first, as at start-up, unless
  // the show brings one of its name (which the library would otherwise rename).
  const std::optional<std::shared_ptr<backend::Material>> own =
      material_library.find_material(std::string(library_material_name));
  const bool brought = std::any_of(read.begin(), read.end(), [](const std::weak_ptr<backend::Material>& weak) {
    const std::shared_ptr<backend::Material> material = weak.lock();
    return material && same_name(material->name, library_material_name);
  });
  material_library.clear();
  if (own && !brought) {
    material_library.create_material((*own)->type, (*own)->name);
  }
  std::vector<std::weak_ptr<backend::Material>> placed;
  for (const auto& weak : read) {
    const std::shared_ptr<backend::Material> from = weak.lock();
    if (!from) {
      placed.emplace_back();
      continue;
    }
    const std::weak_ptr<backend::Material> to = material_library.create_material(from->type, from->name);
    to.lock()->properties = std::move(from->properties);
    moved.emplace(from.get(), to);
    placed.push_back(to);
  }
  fill_materials(stores->materials, placed);
  for_each_object(state.roots, [&moved](const engine::IGameObject& object) {
    for (const auto& component : object.get_all<engine::MaterialComponent>()) {
      for (auto& material : component->materials()) {
        if (auto hit = moved.find(material.lock().get()); hit != moved.end()) {
          material = hit->second;
        }
      }
    }
  });

  scene.remove_all();
  for (const auto& object : editor_objects) {
    scene.add_obj(object, nullptr);
  }
  for (const auto& object : state.roots) {
    scene.add_obj(object, nullptr);
  }
  // Only needed while the files are read.
  components->clear();
  tasks->clear_all();
  report_skipped(folder, on_error);
  return {true, "Load Successful"};
}

// A load that left entries out says which, once, in the log and to the reporter.
void WorkspaceManager::report_skipped(const fs::path& folder, const ErrorReporter& on_error) {
  const LoadNotes notes[] = {std::move(components->skipped), std::move(tasks->skipped)};
  components->skipped.clear();
  tasks->skipped.clear();
  const std::size_t count = notes[0].count + notes[1].count;
  if (count == 0) {
    return;
  }
  constexpr std::size_t listed = 20;
  std::string message = fmt::format("Loaded {} in part, {} skipped:", folder.string(), count);
  std::size_t shown = 0;
  for (const LoadNotes& part : notes) {
    for (std::size_t i = 0; i < part.texts.size() && shown < listed; ++i, ++shown) {
      message += "\n" + part.texts[i];
    }
  }
  if (count > shown) {
    message += fmt::format("\nand {} more", count - shown);
  }
  utils::get_logger()->warn(message);
  if (on_error) {
    on_error(message);
  }
}

// [SECTION] Save

WorkspaceResult WorkspaceManager::save(std::string_view folder_text) {
  const fs::path folder = normal_folder(fs::path(folder_text));
  try {
    return save_folder(folder);
  } catch (const std::exception& e) {
    utils::get_logger()->error("Error in Saving WOrkspace {}", e.what());
    // A failure between the two renames of the swap puts the old folder back.
    std::error_code ignored;
    if (!fs::exists(folder, ignored) && fs::is_directory(previous_folder(folder), ignored)) {
      fs::rename(previous_folder(folder), folder, ignored);
    }
    try {
      if (const std::string left = discard_leftover(staging_folder(folder)); !left.empty()) {
        utils::get_logger()->warn(left);
      }
    } catch (const std::exception& left) {
      utils::get_logger()->warn(left.what());
    }
    return {false, e.what()};
  }
}

WorkspaceResult WorkspaceManager::save_folder(const fs::path& folder) {
  recover_interrupted_save(folder);
  if (fs::exists(folder) && !fs::is_directory(folder)) {
    // The swap would put a folder in the file's place.
    throw std::runtime_error(fmt::format("Cannot write {}: it is not a directory", folder.string()));
  }
  const SceneHandle handle = scene_handle;
  engine::Scene& scene = handle();
  std::string warning = remove_save_leftovers(folder);
  const fs::path staging = staging_folder(folder);
  create_workspace_folder(staging);
  create_workspace_folder(staging / "Textures");
  // Always written, so that an install left part-way can tell the new folder from the old one.
  create_workspace_folder(staging / "media_assets");
  stores->textures.image_folder = folder / "Textures";
  write_folder(scene, staging);
  sync_tree(staging);

  const fs::path parent = folder.has_parent_path() ? folder.parent_path() : fs::path(".");
  if (!fs::exists(folder)) {
    step(staging);
    fs::rename(staging, folder);
    sync_folder(parent);
  } else {
    // Only the save's own entries change: whatever else the user keeps in the folder stays where it is.
    prepare_install(folder);
    const fs::path ready = ready_folder(folder);
    step(ready);
    fs::rename(staging, ready);
    sync_folder(parent);
    try {
      step(previous_folder(folder));
    } catch (const std::exception&) {
      fs::rename(ready, staging);
      throw;
    }
    // The show is saved: a leftover that cannot go is the user's to know of, not a failure.
    std::string left;
    try {
      left = install_saved_entries(folder);
    } catch (const std::exception&) {
      // Every entry went back: the save did not happen.
      fs::rename(ready, staging);
      throw;
    }
    warning += (warning.empty() || left.empty() ? "" : "\n") + left;
  }
  if (!warning.empty()) {
    utils::get_logger()->warn(warning);
  }
  utils::get_logger()->debug("Workpace Saved");
  return {true, "Save Successful", warning};
}

void WorkspaceManager::write_folder(engine::Scene& scene, const fs::path& staging) {
  // Each save gathers its tables afresh: nothing deleted since the last one
  // is written again, and no task reference twice. The textures and the
  // materials are the workspace's asset lists and stay listed.
  components->clear();
  tasks->clear_all();
  stores->meshes.clear();
  stores->samplers.clear();
  fill_materials(stores->materials, [this] {
    std::vector<std::weak_ptr<backend::Material>> live;
    for (const auto& material : stores->materials.get_all()) {
      if (!material.expired()) {
        live.push_back(material);
      }
    }
    return live;
  }());

  nlohmann::json master, component_table, task_table;
  {
    const EditorObjectsAside aside(scene, editor_objects);
    step(staging / "media_assets");
    // A player no object shows any more (its object deleted) is not kept; one that plays sound only is heard.
    const auto shown = media_players_shown_by(std::as_const(scene).root_objects());
    media_assets.save(staging, [&shown](const PlayerEntry& entry) {
      return !entry.player || entry.player->video_source_count() == 0 ||
             std::find(shown.begin(), shown.end(), entry.player) != shown.end();
    });
    master = SceneSerializer(scene, *components).serialize();
    component_table = components->serialize();
    task_table = tasks->serialize();
  }
  // Adds the materials' textures and samplers to their stores, so "bin_data" holds them.
  const nlohmann::json material_table = stores->materials.serialize();

  const fs::path bin_data = staging / "bin_data";
  step(bin_data);
  {
    stream::OutputStream file(bin_data);
    CheckedStream out(file, bin_data);
    write_block_dump(*stores, out);
    if (!file.close()) {
      throw std::runtime_error(fmt::format("Cannot write {}{}", bin_data.string(), stream::cause_of(file)));
    }
  }
  const std::pair<const char*, const nlohmann::json*> documents[] = {{"master.json", &master},
                                                                     {"components.json", &component_table},
                                                                     {"materials.json", &material_table},
                                                                     {"action_tasks.json", &task_table}};
  for (const auto& [name, document] : documents) {
    step(staging / name);
    write_json_file(staging / name, *document);
  }
}

} // namespace ostrel::kelvo
