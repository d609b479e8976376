#include "app/workspace/model/scene_model.h"

#include <fstream>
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
#include "modelio/scene_importer.h"
#include "modelio/texture_reader.h"

namespace ostrel::kelvo {

namespace {

auto log() { return utils::get_logger(); }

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
    materials.front() = material;
  }
}

bool SceneModel::remove_object(const std::shared_ptr<engine::IGameObject>& object) {
  // The scene reads the object after erasing it from its list; a caller's reference may be
  // that very list entry, so hold our own.
  const std::shared_ptr<engine::IGameObject> held = object;
  return scene_.detach_obj(held);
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
  if (!std::ifstream(file, std::ios::binary).is_open() || std::filesystem::is_directory(file)) {
    throw std::runtime_error("Cannot Open File");
  }
  stream::InputStream in(file);
  auto query = engine::sub_group::make_comp_serializer_query();
  // The reader makes everything before the scene sees any of it, so a bad file leaves the scene as it was.
  engine::sub_group::StoreSet stores = engine::sub_group::read(in, *query, scene_);
  log()->info("SubGroup Import {}", file.generic_string());
  engine::sub_group::attach_objects(stores, scene_);
  return true;
}

std::shared_ptr<engine::IGameObject> SceneModel::import_3D_Obj(std::string_view path) {
  backend::Backend* renderer = backend::get_backend();
  if (renderer == nullptr || !renderer->device) {
    log()->error("3D Object Import without a renderer device {}", path);
    return nullptr;
  }
  std::shared_ptr<backend::IDeviceContext<0>> context = renderer->device->create_immediate_context();
  const modelIO::TextureMap textures;
  // The model's textures are read from beside it; the materials hold them, so a workspace save
  // writes them with the materials.
  std::shared_ptr<engine::IGameObject> root =
      modelIO::SceneImporter::importer(std::string(path), get_scene_handle(*this), textures, *context,
                                       renderer->materials, modelIO::file_texture_loader(path, *context));
  if (root) {
    log()->info("3D Object Imported {}", root->name());
  }
  return root;
}

} // namespace ostrel::kelvo
