/*
 * Implements the application back end that the editor's user interface calls to load and save
 * shows, import models, delete and select objects, and close the program. Loads and saves pass
 * through a small workspace file naming a scene folder and a user-interface folder: the scene goes
 * to the workspace manager, the widgets to the UI service. Model files are read on worker threads,
 * and their results enter the scene when finish_imports is called. The scene belongs to the
 * engine, while media players depend on the registry held here, so deletion and shutdown end
 * players explicitly. init_editor has to run before selection and gizmo calls, which throw
 * otherwise.
 */
#include "app/workspace/model/app_backend.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>

#include "app/media_assets/creators/register_creators.h"
#include "app/media_assets/play_stream_context.h"
#include "app/workspace/components/serializer_registry.h"
#include "app/workspace/formats/cube_faces.h"
#include "app/workspace/model/editor_object_factory.h"
#include "app/workspace/model/workspace_file.h"
#include "backend/graph/backend.h"
#include "base/file_checks.h"
#include "base/logger.h"
#include "engine/pipe_component.h"
#include "engine/skybox_component.h"
#include "engine/video_player_component.h"
#include "modelio/model_read.h"
#include "platform/sys/thread_name.h"

namespace fs = std::filesystem;

namespace ostrel::kelvo {

namespace {

auto log() { return utils::get_logger(); }

// Both the backend and its device are checked because the constructor dereferences the device at
// once. Without them it throws, so constructing an AppBackend fails instead of going on with a
// null device.
backend::Backend& renderer() {
  backend::Backend* found = backend::get_backend();
  if (found == nullptr || !found->device) {
    throw std::runtime_error("Backend Has No Device");
  }
  return *found;
}

// The ".wbrm" names two folders; anything much larger is no workspace file, and is refused unread.
constexpr std::uintmax_t max_workspace_file_bytes = 64 * 1024;

// Returns the whole text or throws; a truncated text is never returned. The size is tested twice:
// by file_size before reading, and by the number of bytes that really arrived, which also covers a
// file that grew in between or whose size could not be queried.
std::string read_workspace_text(const fs::path& file) {
  // Only a file is opened: opening a FIFO would wait for a writer, and a folder or a device is no workspace file.
  std::error_code status;
  std::ifstream in;
  if (fs::is_regular_file(file, status)) {
    in.open(file, std::ios::binary);
  }
  if (!in.is_open()) {
    throw std::runtime_error(fmt::format("Cannot Open File {}", file.generic_string()));
  }
  std::error_code ec;
  if (const std::uintmax_t size = fs::file_size(file, ec); !ec && size > max_workspace_file_bytes) {
    throw std::runtime_error(fmt::format("Workspace file {} is {} bytes, more than the {} bytes it may hold",
                                         file.generic_string(), size, max_workspace_file_bytes));
  }
  // One byte more than the limit, so that an oversized file shows itself. A file of 65536 bytes
  // gives a count of 65536 and passes; one of 65537 fills the buffer and is refused.
  std::string text(max_workspace_file_bytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer ends the read with eof and fail set, which is the normal case
  // here. Hence the test is on bad(), which reports a real read error; testing the stream itself
  // would refuse every valid file.
  if (in.bad() || in.gcount() > static_cast<std::streamsize>(max_workspace_file_bytes)) {
    throw std::runtime_error(fmt::format("Error Reading File {}", file.generic_string()));
  }
  text.resize(static_cast<std::size_t>(in.gcount()));
  return text;
}

// The temporaries a rewrite of `file` leaves when the process is ended part-way: utils::write_file
// writes "<name>.tmp-" and six letters or digits beside it, then renames that over the file.
void remove_stale_rewrites(const fs::path& file) {
  // For "show.wbrm" the prefix is "show.wbrm.tmp-", 14 characters, so a match has exactly 20, as
  // in "show.wbrm.tmp-a1B2c3". The file itself, and names with a longer or shorter tail, are left
  // alone.
  const std::string prefix = file.filename().string() + ".tmp-";
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  std::error_code ec;
  // Clean-up is best effort: a folder that cannot be opened or read on ends the loop through ec
  // without throwing, and a file that cannot be removed is passed over. It runs before a rewrite
  // begins, so it cannot take away the temporary of the write that follows.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const bool ours = name.size() == prefix.size() + 6 && name.starts_with(prefix) &&
                      std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                                  [](unsigned char c) { return std::isalnum(c) != 0; });
    std::error_code ignored;
    if (ours && it->is_regular_file(ignored) && fs::remove(it->path(), ignored)) {
      log()->info("Removed {}, left by an interrupted save", it->path().generic_string());
    }
  }
}

// Every video-player component at or below `objects` lets go of its media player.
void release_media_players(const std::vector<std::shared_ptr<engine::IGameObject>>& objects) {
  // Walks the tree depth first and skips null entries. The objects stay in the scene; just their
  // hold on players and filters is dropped.
  for (const auto& object : objects) {
    if (!object) {
      continue;
    }
    for (const auto& component : object->get_all<engine::VideoPlayerComponent>()) {
      component->set_media_player(nullptr);
    }
    // Recordings keep their streamers, which also run on the media manager.
    for (const auto& pipe : object->get_all<engine::PipeComponent>()) {
      pipe->clear_filters();
    }
    release_media_players(object->children());
  }
}

// The textures listed under Textures are the show's own: the save writes them first, then those that the
// materials and components use.
void gather_listed_textures(assets::ITextureStore& listed, TextureStore& saved) {
  // Cleared first so that the store starts with exactly the listed textures, in list order, and
  // nothing remains from an earlier load or save. This has to happen before the manager's save is
  // called.
  saved.clear();
  for (const std::shared_ptr<backend::Texture>& texture : listed.list_textures()) {
    if (texture) {
      saved.add(texture);
    }
  }
}

// After a load the list shows the show's flat textures (the only kind it can add); the previous show's go.
void list_loaded_textures(assets::ITextureStore& listed, TextureStore& loaded) {
  // Runs after a successful load only: a failed one leaves the stores as they were, so the list
  // must stay as well. Cube textures, such as a skybox's, remain in the loaded store but are not
  // listed.
  for (const std::shared_ptr<backend::Texture>& texture : listed.list_textures()) {
    listed.remove_texture(texture);
  }
  for (const std::shared_ptr<backend::Texture>& texture : loaded.get_all()) {
    if (texture && texture->target == backend::texture::target_type::texture_2D) {
      listed.add_texture(texture);
    }
  }
}

} // namespace

// [SECTION] construction

AppBackend::AppBackend(EngineController* engine, std::unique_ptr<IDefaultDirConfig> config)
    : engine_(engine), scene_model_(engine->scene()),
      material_provider_([]() -> backend::MaterialManager& { return renderer().materials; }),
      workspace_(make_workspace_manager(get_scene_handle(scene_model_), renderer().materials, *renderer().device,
                                        media_assets_)),
      assets_(std::make_unique<assets::AssetsManager>(
          material_provider_, std::make_unique<assets::WorkspaceMaterials<WorkspaceManager>>(*workspace_),
          media_assets_, workspace_->video_filter_service())),
      config_(std::move(config)) {
  // The creators and the surface serializer are registered during construction, so they are in
  // place before any load or save can be asked of this object.
  register_source_creators(media_assets_.source_creators());
  register_sink_creators(media_assets_.sink_creators());
  register_surface_serializer(workspace_->component_serializer_query());
  // Without a sound device the editor still runs; players then reach neither speakers nor streamers.
  try {
    media_assets_.set_play_stream_mix(make_default_play_stream_context());
    // Has to follow the line that sets the mix, since it works on that mix. Audio output therefore
    // starts switched off until something enables it.
    media_assets_.get_play_stream_mix()->set_audio_output_enabled(false);
  } catch (const std::exception& e) {
    log()->error("No Play Stream Mix: {}", e.what());
  }
}

// The order matters: first the model reads end, then the scene's objects release their players,
// then the asset stores go.
AppBackend::~AppBackend() {
  log()->debug("Deleting App Backend");
  // A trial still running is ended; a read past its trial runs out (the trial proved it ends).
  for (ModelImport& pending : imports_) {
    // All reads are asked to stop before any is waited for, so they wind down side by side.
    // Clearing the list then blocks, because the destructor of a future from std::async waits for
    // its thread.
    pending.stop.request_stop();
  }
  imports_.clear();
  // The scene is the engine's and outlives the back end, but its players run on the registry's media manager:
  // they must end while it still exists.
  release_media_players(scene_model_.get_scene().root_objects());
  // The stores stop every player and streamer while the registry still exists.
  assets_.reset();
}

// For boxes that merely inform: the user's answer is dropped. A question whose answer counts calls
// show_notification directly, as close_button_triggered does.
void AppBackend::notify(NotificationInfo info) {
  ui_service_().show_notification(info, [](bool) {});
}

// [SECTION] workspace

void AppBackend::load_workspace_(std::string_view path) {
  // A bad path or file must cost the user an error box, never the program.
  try {
    dispatch_load(fs::path(path));
  } catch (const std::exception& e) {
    log()->error("Workspace Load Error {}", e.what());
    notify({"Load Failed", e.what(), "OK", std::nullopt});
  }
}

// Accepts a scene folder, a folder holding a workspace file, or the workspace file itself.
// Problems with the path or file are thrown and boxed by the caller, while load_scene_folder shows
// its own box and returns false, so a failed scene is not reported twice.
void AppBackend::dispatch_load(const fs::path& path) {
  const fs::file_status status = fs::status(path);
  if (fs::is_directory(status)) {
    log()->info("Loading WorkSpace from Directory {} Compatibility", path.string());
    // A folder with master.json is itself a scene folder. This test comes first, so a workspace
    // file lying beside master.json is not looked at.
    if (fs::exists(path / "master.json")) {
      load_scene_folder(path);
      return;
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(path)) {
      // Only a file is a workspace file: a folder or a FIFO of that name is passed by (reading a FIFO would wait).
      std::error_code ignored;
      // The first match ends the search, even when its scene fails to load. Directory order is
      // unspecified, so with several workspace files in one folder the choice between them is not
      // defined.
      if (entry.path().extension() == workspace_file_extension && entry.is_regular_file(ignored)) {
        log()->info("Loading Workspace {}", entry.path().generic_string());
        if (read_workspace_file(entry.path())) {
          // The current folder changes only once the file has loaded. After a failure,
          // get_tool_ui_dir still points into the show that is open.
          current_folder_ = entry.path().parent_path();
        }
        return;
      }
    }
    throw std::runtime_error(fmt::format("{} holds no master.json and no {} file: nothing was loaded",
                                         path.generic_string(), workspace_file_extension));
  }
  if (path.extension() != workspace_file_extension) {
    log()->error("Unreachable Code while Loading workspace");
    throw std::runtime_error("Unreachable Code");
  }
  log()->info("Loading Workspace {}", path.generic_string());
  if (read_workspace_file(path)) {
    current_folder_ = path.parent_path();
  }
}

bool AppBackend::load_scene_folder(const fs::path& folder) {
  // The manager may call this several times in one load, once for each media asset it could not
  // re-create, and each call shows a box. Such a load can still succeed.
  const WorkspaceResult result = workspace_->load(folder.string(), [this](std::string_view text) {
    notify({"Error", std::string(text), "OK", std::nullopt});
  });
  if (!result.ok) {
    notify({"Load Failed", result.message, "OK", std::nullopt});
  } else {
    list_loaded_textures(assets_->get_texture_store(), workspace_->get_stores().textures);
  }
  return result.ok;
}

// Returns false when the scene failed and the user has already been told; every other fatal
// problem is thrown. The scene comes before the widgets, so a failed scene leaves the present
// widgets untouched.
bool AppBackend::read_workspace_file(const fs::path& file) {
  remove_stale_rewrites(file);
  const std::string text = read_workspace_text(file);
  WorkspaceFileMembers members;
  try {
    // The file's own folder is passed along because the members are resolved and checked against
    // it. The parser's message lacks the file's name, which the rethrow adds.
    members = parse_workspace_file(text, file.parent_path());
  } catch (const std::exception& e) {
    throw std::runtime_error(fmt::format("{}, in {}", e.what(), file.generic_string()));
  }
  // Either member alone is enough: a file with just "tool_ui" loads widgets and keeps the open
  // scene.
  if (!members.workspace && !members.tool_ui) {
    throw std::runtime_error(
        fmt::format("{} names no \"workspace\" and no \"tool_ui\" folder: nothing was loaded", file.generic_string()));
  }
  if (members.workspace) {
    log()->debug("Workspace Path {} Before Load", members.workspace->generic_string());
    // A scene that failed to load keeps the open workspace whole: its camera points and its folder too.
    if (!load_scene_folder(*members.workspace)) {
      return false;
    }
    log()->debug("Workspace Path {} Loaded", members.workspace->generic_string());
  }
  if (members.tool_ui) {
    // A missing user-interface folder does not fail the load. It is created empty, with no widgets
    // to read, and even a failure to create it ends in a warning while the function still returns
    // true.
    if (!fs::exists(*members.tool_ui)) {
      // The member is checked to lie inside the file's folder, at any depth.
      std::error_code ec;
      fs::create_directories(*members.tool_ui, ec);
      if (ec) {
        const std::string message = fmt::format("Cannot create the user-interface folder {}: {}",
                                                members.tool_ui->generic_string(), ec.message());
        log()->warn(message);
        notify({"Error", message, "OK", std::nullopt});
      }
    } else {
      ui_service_().load_widgets(members.tool_ui->generic_string());
    }
  }
  log()->info("Load Successful: {}", file.generic_string());
  return true;
}

void AppBackend::save_worskpace(std::string_view folder) {
  try {
    save_to(fs::path(folder));
  } catch (const std::exception& e) {
    log()->error("Workspace Save Error {}", e.what());
    notify({"Save Failed", e.what(), "OK", std::nullopt});
  }
}

// The steps are ordered so that refusals come early: check the folders, make the show's folder,
// write the workspace file, then the scene, then the widgets. Exceptions go to save_worskpace,
// which shows them.
void AppBackend::save_to(const fs::path& folder) {
  log()->info("Saving to Workspace {}", folder.string());
  const std::string text = workspace_file_text();
  // The folders the save writes into must not lead out of the show through a link, as its load would refuse them:
  // checked before anything is written.
  try {
    parse_workspace_file(text, folder);
  } catch (const std::exception& e) {
    throw std::runtime_error(
        fmt::format("{} is not saved, nothing was written: {}", folder.generic_string(), e.what()));
  }
  const fs::path scene_folder = folder / "workspace";
  const fs::path ui_folder = folder / "tool_ui";
  // Recorded before the folder is created, because unmake deletes the folder with all its content
  // and may do so only when this save made it. create_directory adds one level, so a missing
  // parent makes the save throw.
  const bool made = !fs::exists(folder);
  if (made) {
    fs::create_directory(folder);
    log()->info("Creating Directory {}", folder.string());
  }
  // A save into a folder of its own making that fails takes the folder away again: no half-made show is left.
  const auto unmake = [&] {
    std::error_code ignored;
    if (made) {
      // The error_code form does not throw on a file-system error, so the failure that led here is
      // the one the user gets to see.
      fs::remove_all(folder, ignored);
    }
  };
  const fs::path file = folder / workspace_file_name(folder);
  remove_stale_rewrites(file);
  try {
    utils::write_file(file, text.data(), text.size());
  } catch (const std::exception&) {
    unmake();
    throw;
  }
  gather_listed_textures(assets_->get_texture_store(), workspace_->get_stores().textures);
  const WorkspaceResult result = workspace_->save(scene_folder.string());
  if (!result.ok) {
    unmake();
    notify({"Save Failed", result.message, "OK", std::nullopt});
    if (made) {
      return;
    }
  } else if (!result.warning.empty()) {
    notify({"Save Warning", result.warning, "OK", std::nullopt});
  }
  ui_service_().save_widgets(ui_folder.generic_string());
  current_folder_ = folder;
}

std::optional<fs::path> AppBackend::get_tool_ui_dir() const {
  if (!current_folder_) {
    return std::nullopt;
  }
  return *current_folder_ / "tool_ui";
}

// [SECTION] sub-groups and models

void AppBackend::export_selected_obj_sub_group(const fs::path& path) {
  std::string message = "No Object Selected";
  // selection_ does not keep its object alive, so lock() also fails when the selected object has
  // since been destroyed; that case reads as no selection.
  if (auto selected = selection_.lock()) {
    const std::string file = fmt::format("{}.sub_grp", path.generic_string());
    if (scene_model_.export_sub_group(file, {selected})) {
      notify({"Export Success", fmt::format("Obj Saved to {}", file), "Done", std::nullopt});
      return;
    }
    message = fmt::format("Obj Not Saved to {}", file);
  }
  notify({"Export Failed", message, "OK", std::nullopt});
}

void AppBackend::import_obj_sub_group(const fs::path& path) {
  bool imported = false;
  // This text stands when the import returns false without throwing; an exception replaces it with
  // its own message.
  std::string why = "nothing was imported";
  try {
    imported = scene_model_.import_sub_group(path);
  } catch (const std::exception& e) {
    log()->error("SubGroup Import Error {}: {}", path.generic_string(), e.what());
    why = e.what();
  }
  if (imported) {
    notify({"Import Success", "SubGroup Import Done", "Done", std::nullopt});
  } else {
    notify({"Import Failed", fmt::format("SubGroup Import Failed: {}: {}", path.generic_string(), why), "OK",
            std::nullopt});
  }
}

// Starts a read and returns at once: a true outcome means that reading has begun, not that the
// model is in the scene. The checks before the thread starts give a bad path its answer
// immediately.
AppBackend::ImportOutcome AppBackend::import_3D_obj(const fs::path& path, bool box_failure) {
  std::string why;
  if (path.empty()) {
    why = "no file is given";
  } else if (std::string not_model = modelIO::not_a_model_file(path.string()); !not_model.empty()) {
    why = std::move(not_model);
  } else if (const FileCheck check = check_regular_file(path.string()); !check.ok) {
    why = check.message;
  }
  if (!why.empty()) {
    const std::string failed = fmt::format("Object Import From {} Failed: {}", path.generic_string(), why);
    if (box_failure) {
      notify({"Import Object Failed", failed, "OK", std::nullopt});
    }
    return {false, failed};
  }
  ModelImport pending{path, std::chrono::steady_clock::now(), {}, {}};
  try {
    // The path and the stop token are captured by value, since pending is moved into the list
    // while the thread may already be running. The task touches neither the scene nor this object.
    // std::launch::async rules out a deferred task, which would never become ready for the poll in
    // finish_imports.
    pending.read = std::async(std::launch::async, [file = path.generic_string(), stop = pending.stop.get_token()] {
      platform::set_current_thread_name("model read");
      return modelIO::read_model_file(file, stop);
    });
  } catch (const std::exception& e) {
    log()->error("3D Import Error {}: {}", path.generic_string(), e.what());
    report_import(path, {nullptr, e.what(), {}});
    return {false, fmt::format("Object Import From {} Failed: {}", path.generic_string(), e.what())};
  }
  log()->info("Reading 3D model {}", path.generic_string());
  imports_.push_back(std::move(pending));
  return {true, fmt::format("Reading 3D model {}", path.generic_string())};
}

// Meant to be called repeatedly. It never waits for a running read, and it returns how many are
// still pending, so zero means that no import is left.
std::size_t AppBackend::finish_imports() {
  // Taken out of the list before the conversion, which may show a box and so come back here.
  std::vector<ModelImport> done;
  for (auto it = imports_.begin(); it != imports_.end();) {
    if (it->read.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
      done.push_back(std::move(*it));
      it = imports_.erase(it);
    } else {
      ++it;
    }
  }
  for (ModelImport& finished : done) {
    modelIO::ImportOutcome outcome;
    try {
      // get() rethrows whatever the reading thread threw, so read and conversion failures take the
      // same path. The outcome then has no root and report_import shows it as failed; the other
      // finished models are still handled.
      outcome = scene_model_.import_3D_read(finished.path.generic_string(), finished.read.get());
    } catch (const std::exception& e) {
      log()->error("3D Import Error {}: {}", finished.path.generic_string(), e.what());
      outcome.cause = e.what();
    }
    report_import(finished.path, outcome);
  }
  return imports_.size();
}

std::vector<std::pair<fs::path, std::chrono::steady_clock::duration>> AppBackend::models_loading() const {
  std::vector<std::pair<fs::path, std::chrono::steady_clock::duration>> loading;
  // Taken once, so all durations in one answer are measured against the same instant.
  const auto now = std::chrono::steady_clock::now();
  for (const ModelImport& pending : imports_) {
    loading.emplace_back(pending.path, now - pending.started);
  }
  return loading;
}

void AppBackend::report_import(const fs::path& path, const modelIO::ImportOutcome& outcome) {
  // The root alone decides between success and failure. A note is added to a success on a line of
  // its own, a cause to a failure after a colon.
  if (outcome.root) {
    std::string message = fmt::format("Object Import From {} Done", path.generic_string());
    if (!outcome.note.empty()) {
      message += "\n" + outcome.note;
    }
    notify({"Imported Object Done", message, "OK", std::nullopt});
  } else {
    std::string message = fmt::format("Object Import From {} Failed", path.generic_string());
    if (!outcome.cause.empty()) {
      message += ": " + outcome.cause;
    }
    notify({"Import Object Failed", message, "OK", std::nullopt});
  }
}

std::unique_ptr<SceneBuilder> AppBackend::make_scene_builder() {
  return std::make_unique<SceneBuilder>(scene_model_, material_provider_);
}

// The pointer must lead to six images, since the array size in the parameter is not enforced by
// the language; they are copied into a vector. The component is attached before the object joins
// the scene, so the scene never holds a skybox object without its texture.
void AppBackend::create_skybox(const utils::Image faces[6]) {
  engine::Scene& scene = scene_model_.get_scene();
  auto object = scene.create_obj_named("SkyBox");
  // The faces come in the pop-up's order; the cube takes them in its own.
  auto texture = assets_->get_texture_store().create_cube_texture("SkyBox Texture",
                                                                  faces_to_cube_slices(std::vector(faces, faces + 6)));
  object->add_component(std::make_shared<engine::SkyboxComponent>(texture));
  scene.add_obj(object, nullptr);
  log()->info("Syk Box Create");
}

bool AppBackend::delete_object(const std::shared_ptr<engine::IGameObject>& object) {
  // Own reference, because the argument may be the very pointer that the removal resets, and the
  // name is still needed for the log afterwards.
  const std::shared_ptr<engine::IGameObject> held = object;
  // Collected before the removal and compared with what the remaining scene shows after it. A
  // player that another object still shows is in both lists and goes on playing.
  const auto shown = media_players_shown_by({held});
  if (!scene_model_.remove_object(held)) {
    return false;
  }
  const auto still_shown = media_players_shown_by(std::as_const(scene_model_.get_scene()).root_objects());
  assets::IPlayerStore& players = assets_->get_player_store();
  for (const auto& player : shown) {
    if (std::find(still_shown.begin(), still_shown.end(), player) != still_shown.end()) {
      continue;
    }
    // Stopped first: the player reads its file on its own threads until told to stop.
    player->stop();
    // Looked up anew for each player, because the removals below may change the entries.
    const auto& entries = media_assets_.players().entries();
    const auto mine =
        std::find_if(entries.begin(), entries.end(), [&](const PlayerEntry& e) { return e.player == player; });
    const bool shared_source =
        mine != entries.end() && std::any_of(entries.begin(), entries.end(), [&](const PlayerEntry& e) {
          // Neither handle ordering before the other means that both share one owner, which can be
          // compared without locking them. With players A and B on one source, deleting A's object
          // removes A alone; deleting B's later finds no other user and removes the source too. A
          // player without an entry counts as not sharing.
          return e.player != player && !e.source.owner_before(mine->source) && !mine->source.owner_before(e.source);
        });
    if (shared_source) {
      players.remove_player(player);
    } else {
      players.remove_player_and_source(player);
    }
    log()->info("Media player of deleted object {} ended", held->name());
  }
  return true;
}

// [SECTION] editor objects and selection

void AppBackend::init_editor() {
  EditorObjectFactory factory(scene_model_, engine_->systems());
  auto camera = factory.create_main_camera(1920, 1080);
  auto screen = factory.create_window_screen({1920, 1080});
  // The pipe is made last because it needs the camera's and the screen's components.
  auto pipe = factory.create_editor_pipe(camera->get_component<engine::CameraComponent>(),
                                         screen->get_component<engine::ScreenComponent>());
  editor_objects_ = {camera, pipe, screen};
  engine::Scene& scene = scene_model_.get_scene();
  for (const auto& object : {camera, screen, pipe}) {
    scene.add_obj_and_notify(object, nullptr);
  }
  // Tells the manager which objects belong to the editor, so that saves leave them out and loads
  // keep them. The default scene created below is not among them and is therefore saved and
  // replaced like any other content.
  workspace_->set_editor_objects({camera, screen, pipe});
  selection_filter_ = factory.selection_filter();
  selection_filter_->set_select_callback(
      [this](const std::shared_ptr<engine::IGameObject>& picked) { selection_ = picked; });
  create_default_scene(scene_model_, material_provider_);
  log()->info("Editor Objects Add");
}

engine::SelectionFilter& AppBackend::selection_filter() const {
  if (selection_filter_ == nullptr) {
    throw std::logic_error("Editor Objects Not Initialised");
  }
  return *selection_filter_;
}

void AppBackend::select_object(const std::shared_ptr<engine::IGameObject>& object) {
  // Fetched first: before init_editor this throws and selection_ stays unchanged, so the selection
  // and the filter do not drift apart.
  engine::SelectionFilter& filter = selection_filter();
  selection_ = object;
  filter.select_object(object);
}

void AppBackend::set_selection_callbacks(std::function<std::array<unsigned, 2>()> mouse_point,
                                         std::function<bool()> held, std::function<bool()> clicked) {
  selection_filter().set_selection_callbacks({std::move(mouse_point), std::move(held), std::move(clicked)});
}

int AppBackend::get_gizmo_mode() const { return selection_filter().get_gizmo_mode(); }

void AppBackend::set_gizmo_mode(const int& mode) { selection_filter().set_gizmo_mode(mode); }

// [SECTION] settings and services

void AppBackend::set_default_dir(const fs::path& path) {
  // A refused path is reported with the config's reason; success shows nothing.
  const IDefaultDirConfig::SetResult result = config_->set_default_path(path);
  if (!result.ok) {
    log()->error("Default Dir Set Not Success");
    notify({"Default Directory Set Error", fmt::format("Error: {}?", result.message), "Done", std::nullopt});
  }
}

void AppBackend::close_button_triggered() {
  ui_service_().show_notification({"Application Close", "Do you want to close the Application?", "Yes", "No"},
                                  [this](bool yes) {
                                    // The box's answer comes through this callback, and any answer
                                    // but yes leaves the application running.
                                    if (yes) {
                                      close_application();
                                    }
                                  });
}

void AppBackend::close_application() {
  engine_->stop();
  log()->info("Application Close");
}

} // namespace ostrel::kelvo
