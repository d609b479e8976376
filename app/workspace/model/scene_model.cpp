/*
 * Edits the engine scene on the editor's behalf and keeps the material registry in step with model
 * imports. import_3D_read compares the registry before and after an import and records the new
 * materials in imported_ with the model's root. remove_object detaches a subtree and passes it to
 * release_materials, which uses those records to decide which materials may leave the registry.
 * Sub-group files go through a separate reader and writer and add nothing to imported_.
 */
#include "app/workspace/model/scene_model.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <stdexcept>
#include <string>

#include "app/workspace/formats/streams.h"
#include "app/workspace/sub_group/sub_group_file.h"
#include "backend/graph/backend.h"
#include "base/file_checks.h"
#include "base/logger.h"
#include "engine/graphics_component.h"
#include "engine/light_component.h"
#include "engine/surface_component.h"
#include "engine/translation_component.h"
#include "modelio/texture_reader.h"

namespace ostrel::kelvo {

namespace {

auto log() { return utils::get_logger(); }

// The registry's materials that are not in `before`.
std::vector<std::weak_ptr<backend::Material>> made_since(const std::vector<std::weak_ptr<backend::Material>>& before,
                                                         const backend::MaterialManager& materials) {
  // Materials are told apart by address, not by name: with A and B before and A, B and C now, only
  // C is returned.
  std::set<const backend::Material*> known;
  for (const auto& material : before) {
    known.insert(material.lock().get());
  }
  std::vector<std::weak_ptr<backend::Material>> made;
  for (auto& material : materials.materials()) {
    if (!known.contains(material.lock().get())) {
      made.push_back(std::move(material));
    }
  }
  return made;
}

} // namespace

std::function<engine::Scene&()> get_scene_handle(SceneModel& model) {
  return [&model]() -> engine::Scene& { return model.get_scene(); };
}

void SceneModel::add_component(const std::shared_ptr<engine::IGameObject>& object, std::string_view name) {
  log()->debug("Add {} Component Not Implemented yet", name);
  std::shared_ptr<engine::IComponent> component;
  if (name == "Translation") {
    component = std::make_shared<engine::TranslationComponent>();
  } else if (name == "Graphics") {
    component = std::make_shared<engine::GraphicsComponent>();
  } else if (name == "Light") {
    component = std::make_shared<engine::LightComponent>();
  } else if (name == "Surface") {
    component = std::make_shared<SurfaceComponent>();
  } else {
    log()->error("Component {} not found", name);
    return;
  }
  object->add_component(std::move(component));
}

void SceneModel::remove_component() { log()->debug("Remove Component Not Implemented yet"); }

void SceneModel::set_material(const std::shared_ptr<engine::MaterialComponent>& component,
                              const std::weak_ptr<backend::Material>& material) {
  auto& materials = component->materials();
  if (materials.empty()) {
    materials.push_back(material);
  } else {
    // Later slots stay as they are: setting C on a list of A, B gives C, B.
    materials.front() = material;
  }
}

bool SceneModel::remove_object(const std::shared_ptr<engine::IGameObject>& object) {
  // The scene reads the object after erasing it from its list; a caller's reference may be
  // that very list entry, so hold our own.
  const std::shared_ptr<engine::IGameObject> held = object;
  if (!scene_.detach_obj(held)) {
    return false;
  }
  std::vector<std::shared_ptr<engine::IGameObject>> removed;
  // Detaching takes out only the top object and its descendants still hang from it, so the whole
  // subtree is gathered here with an explicit stack. With children A and B under R the order is R,
  // B, A, which does no harm because the list is used only for membership and for collecting
  // materials.
  for (std::vector<std::shared_ptr<engine::IGameObject>> open{held}; !open.empty();) {
    removed.push_back(open.back());
    open.pop_back();
    for (auto& child : removed.back()->children()) {
      open.push_back(std::move(child));
    }
  }
  // This has to follow the detach: release_materials searches the scene for remaining users, and
  // objects still in it would keep their own materials.
  release_materials(removed);
  return true;
}

// Picks candidates from the import records, drops those an object in the scene still uses, and
// removes the rest from the registry. Materials no import made, such as the shared default, are
// never candidates. Say an import made M1 and M2 and a child using M1 is removed while the root
// stays: M1 goes if nothing else uses it, and M2 stays even if unused.
void SceneModel::release_materials(const std::vector<std::shared_ptr<engine::IGameObject>>& removed) {
  backend::Backend* renderer = backend::get_backend();
  if (renderer == nullptr) {
    return;
  }
  const auto is_removed = [&removed](const std::shared_ptr<engine::IGameObject>& object) {
    return object && std::find(removed.begin(), removed.end(), object) != removed.end();
  };
  std::set<const backend::Material*> used_by_removed;
  for (const auto& object : removed) {
    if (const auto* component = object->find_component<engine::MaterialComponent>()) {
      for (const auto& material : component->materials()) {
        // An expired reference goes in as null, which is harmless because only live materials are
        // looked up.
        used_by_removed.insert(material.lock().get());
      }
    }
  }
  // An import's material goes with the last object using it once its model is gone.
  const auto gone = [&is_removed](const Imported& import) {
    // A root removed just now is still held by `removed`, so expired() alone would miss it.
    return import.root.expired() || is_removed(import.root.lock());
  };
  // Strong references keep the materials alive through the removal loop, where the name is still
  // read after the registry has let go.
  std::vector<std::shared_ptr<backend::Material>> candidates;
  for (const Imported& import : imported_) {
    const bool root_gone = gone(import);
    for (const auto& weak : import.materials) {
      if (auto material = weak.lock(); material && (root_gone || used_by_removed.contains(material.get()))) {
        candidates.push_back(std::move(material));
      }
    }
  }
  if (candidates.empty()) {
    return;
  }
  std::set<const backend::Material*> still_used;
  // The removed objects are already out of the tree, so this walk finds only the users that
  // remain.
  scene_.for_each_pre_order([&still_used](const std::shared_ptr<engine::IGameObject>& object) {
    if (const auto* component = object->find_component<engine::MaterialComponent>()) {
      for (const auto& material : component->materials()) {
        still_used.insert(material.lock().get());
      }
    }
  });
  for (const auto& material : candidates) {
    if (!still_used.contains(material.get()) && renderer->materials.remove_material(*material)) {
      log()->debug("Material {} released with the objects that used it", material->get_name());
    }
  }
  // These strong references must go before the expired() test below, or the materials just
  // released would still count as alive and their records would stay.
  candidates.clear();
  for (Imported& import : imported_) {
    // An empty root counts as expired from now on, even if someone outside the scene still holds
    // the object. A material kept because another object uses it stays on record, and goes when
    // its last user is removed.
    if (gone(import)) {
      import.root.reset();
    }
    std::erase_if(import.materials, [](const auto& material) { return material.expired(); });
  }
  // A record with no live materials has nothing left to release.
  std::erase_if(imported_, [](const Imported& import) { return import.materials.empty(); });
}

std::shared_ptr<engine::IGameObject> SceneModel::duplicate_object(const std::shared_ptr<engine::IGameObject>& object) {
  return object;
}

bool SceneModel::export_sub_group(const std::filesystem::path& file,
                                  const std::vector<std::shared_ptr<engine::IGameObject>>& objects) {
  // The writer checks every write and puts the file in place only when it is whole.
  if (!engine::sub_group::write_file(file, objects)) {
    return false;
  }
  log()->info("SubGroup Export to {}", file.generic_string());
  return true;
}

bool SceneModel::import_sub_group(const std::filesystem::path& file) {
  require_regular_file(file);
  // The probe stream closes at once; the file is opened again below for reading. Directories are
  // tested separately because on some platforms opening one as a stream succeeds.
  if (!std::ifstream(file, std::ios::binary).is_open() || std::filesystem::is_directory(file)) {
    throw std::runtime_error("Cannot Open File");
  }
  stream::InputStream in(file);
  auto query = engine::sub_group::make_comp_serializer_query();
  // The reader makes everything before the scene sees any of it, so a bad file leaves the scene as it was.
  engine::sub_group::StoreSet stores = engine::sub_group::read(in, *query, scene_);
  log()->info("SubGroup Import {}", file.generic_string());
  engine::sub_group::attach_objects(stores, scene_);
  // Failures leave as exceptions, so a call that returns at all returns true.
  return true;
}

std::shared_ptr<engine::IGameObject> SceneModel::import_3D_Obj(std::string_view path) {
  // Reads and imports on the calling thread and keeps only the root; call import_3D_read directly
  // to learn why an import failed.
  return import_3D_read(path, modelIO::read_model_file(std::string(path))).root;
}

// `read` must come from the same `path`, because the path is also used to find the textures. The
// registry is compared around the import, so nothing else may register materials during the call,
// or they would be recorded as this model's.
modelIO::ImportOutcome SceneModel::import_3D_read(std::string_view path, modelIO::ModelRead read) {
  backend::Backend* renderer = backend::get_backend();
  if (renderer == nullptr || !renderer->device) {
    log()->error("3D Object Import without a renderer device {}", path);
    return {nullptr, "there is no renderer device", {}};
  }
  // Held in a local because both the importer and the texture loader use the context by reference
  // until the import ends.
  std::shared_ptr<backend::IDeviceContext<0>> context = renderer->device->create_immediate_context();
  const modelIO::TextureMap textures;
  // The model's textures are read from beside it; the materials hold them, so a workspace save
  // writes them with the materials.
  const std::vector<std::weak_ptr<backend::Material>> before = renderer->materials.materials();
  modelIO::ImportOutcome outcome =
      modelIO::SceneImporter::import_read(std::move(read), std::string(path), get_scene_handle(*this), textures,
                                          *context, renderer->materials, modelIO::file_texture_loader(path, *context));
  if (outcome.root) {
    log()->info("3D Object Imported {}", outcome.root->name());
  }
  // A failed import's materials are used by nothing; a model's go when it is removed.
  std::vector<std::weak_ptr<backend::Material>> made = made_since(before, renderer->materials);
  // A failure part way can leave materials registered with no root to record them under, so they
  // are taken out at once.
  if (!outcome.root) {
    for (const auto& material : made) {
      if (auto held = material.lock()) {
        renderer->materials.remove_material(*held);
      }
    }
  } else if (!made.empty()) {
    // The record holds weak references, so it never keeps the model or its materials alive. An
    // import that made no materials needs no record.
    imported_.push_back({outcome.root, std::move(made)});
  }
  return outcome;
}

} // namespace ostrel::kelvo
