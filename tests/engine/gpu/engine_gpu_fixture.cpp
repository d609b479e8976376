/*
 * Sets up a real renderer, a shared box mesh and a light for each test, and builds scene objects
 * from them on request. SetUp needs the base's device before it can make the renderer, and
 * TearDown runs the other way: scene objects, mesh and materials, backend, then the base.
 */
#include "engine_gpu_fixture.h"

#include <utility>

#include "backend/graph/backend.h"
#include "backend/graph/material_properties.h"
#include "backend/graph/primitive_meshes.h"
#include "backend/graph/renderer_impl.h"
#include "engine/graphics_component.h"
#include "engine/material_component.h"
#include "engine/mesh_component.h"
#include "engine/translation_component.h"

namespace engine_gpu_test {

void EngineGpuTest::SetUp() {
  GpuTest::SetUp();
  backend::set_backend(std::make_unique<backend::Backend>(
      std::make_unique<backend::RendererImpl>(*device, KELVO_RESOURCES_DIR "/materials.json")));
  box = backend::make_box_mesh(*ctx, {1.0f, 1.0f, 1.0f}, {1, 1, 1});
  // A white light: the ambient pass lights the flat colours with it.
  backend::Light& light = backend::get_backend()->renderer->light_service().create().object;
  light.color = glm::vec3(1.0f);
  // GLM takes w first, so this is the identity rotation.
  light.rotation = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
  light.shadow_enabled = false;
}

void EngineGpuTest::TearDown() {
  // Walks a copy, because remove_obj takes roots out of the scene's own list.
  for (const auto& root : std::vector<std::shared_ptr<engine::IGameObject>>(std::as_const(scene).root_objects())) {
    scene.remove_obj(root);
  }
  box.reset();
  materials.clear();
  backend::reset_backend();
  GpuTest::TearDown();
}

std::shared_ptr<engine::IGameObject> EngineGpuTest::add_box(const std::string& name, const glm::vec3& position,
                                                            const glm::vec3& colour, int meshes, bool visible) {
  auto object = scene.create_obj_named(name);
  auto graphics = std::make_shared<engine::GraphicsComponent>();
  graphics->set_visible(visible ? 1 : 0);
  object->add_component(graphics);
  // Ids follow the list's size: the first material gets 1, the third 3.
  auto material = std::make_shared<backend::Material>("default", name, static_cast<std::int32_t>(materials.size() + 1));
  backend::material::set_ambient(material->properties, {colour.r, colour.g, colour.b, 1.0f});
  // Black diffuse and specular leave the ambient colour as the only one that shows.
  backend::material::set_diffuse(material->properties, {0.0f, 0.0f, 0.0f, 1.0f});
  backend::material::set_specular(material->properties, {0.0f, 0.0f, 0.0f, 1.0f});
  materials.push_back(material);
  auto material_component = std::make_shared<engine::MaterialComponent>();
  material_component->materials() = {material};
  object->add_component(material_component);
  auto mesh = std::make_shared<engine::MeshComponent>();
  for (int i = 0; i < meshes; ++i) {
    // Every entry shares the one box; a count of 0 leaves the component without meshes.
    mesh->meshes()->push_back(box);
  }
  object->add_component(mesh);
  auto transform = std::make_shared<engine::TranslationComponent>();
  transform->translate = position;
  object->add_component(transform);
  scene.add_obj(object, nullptr);
  return object;
}

} // namespace engine_gpu_test
