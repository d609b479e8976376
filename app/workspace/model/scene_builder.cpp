/*
 * Assembles primitives and lights from components and sets up the starting scene. The mesh
 * builders share make_mesh_object and differ in the mesh function and an optional placement step;
 * the lights share make_light_object and differ in their settings. Mesh objects need the
 * renderer's device and take their material from the MaterialProvider, while lights need neither.
 * create_default_scene runs the same builders and then attaches the results itself.
 */
#include "app/workspace/model/scene_builder.h"

#include <functional>
#include <stdexcept>
#include <string>

#include "backend/device/device_context.h"
#include "backend/device/resource_handles.h"
#include "backend/graph/backend.h"
#include "backend/graph/primitive_meshes.h"
#include "engine/graphics_component.h"
#include "engine/light_component.h"
#include "engine/material_component.h"
#include "engine/mesh_component.h"
#include "engine/translation_component.h"

namespace ostrel::kelvo {

namespace {

using MeshBuilder = std::function<std::shared_ptr<backend::MeshWrapper>(backend::IDeviceContext<0>&)>;

// The object shares ownership of the new component, so the returned pointer can still be used to
// configure it after it is attached.
template <class T> std::shared_ptr<T> add_default(engine::IGameObject& object) {
  auto component = std::make_shared<T>();
  object.add_component(component);
  return component;
}

// Turns a missing back end or device into an exception, so the mesh builders never dereference
// null. The reference is good only while the back end keeps its device.
backend::Device& renderer_device() {
  backend::Backend* renderer = backend::get_backend();
  if (renderer == nullptr || !renderer->device) {
    throw std::runtime_error("Backend Has No Device");
  }
  return *renderer->device;
}

// Mesh, transform, graphics, then the shared default material; the transform is returned for
// the primitives that are placed differently.
std::shared_ptr<engine::IGameObject> make_mesh_object(SceneModel& model, MaterialProvider& materials,
                                                      const std::string& name, const MeshBuilder& build,
                                                      const std::function<void(engine::TranslationComponent&)>& place) {
  auto object = model.get_scene().create_obj_named(name);
  // The immediate context is a temporary that lives until the end of this statement, so `build`
  // must finish with it before returning and must not keep the reference.
  std::shared_ptr<backend::MeshWrapper> mesh = build(*renderer_device().create_immediate_context());
  mesh->mesh->set_name(name);
  add_default<engine::MeshComponent>(*object)->meshes()->push_back(mesh);
  auto transform = add_default<engine::TranslationComponent>(*object);
  add_default<engine::GraphicsComponent>(*object);
  // An empty function means default placement. The cone, cube and sphere pass {}, and the plane
  // passes its scale and rotation.
  if (place) {
    place(*transform);
  }
  // The list holds a weak reference to the one shared material, so a change to that material shows
  // on all the primitives that still use it.
  add_default<engine::MaterialComponent>(*object)->materials().push_back(materials.get_default_material());
  return object;
}

std::shared_ptr<engine::IGameObject> make_light_object(SceneModel& model, const std::string& name,
                                                       const std::function<void(engine::LightComponent&)>& settings) {
  auto object = model.get_scene().create_obj_named(name);
  auto transform = add_default<engine::TranslationComponent>(*object);
  // The neutral transform is written out, so a light's starting place does not depend on the
  // component's own defaults.
  transform->translate = {0.0f, 0.0f, 0.0f};
  transform->scale = {1.0f, 1.0f, 1.0f};
  transform->rotate = {0.0f, 0.0f, 0.0f};
  settings(*add_default<engine::LightComponent>(*object));
  return object;
}

} // namespace

std::shared_ptr<engine::IGameObject> SceneBuilder::add_cone() {
  return make_mesh_object(
      model_, materials_, "Cone",
      [](backend::IDeviceContext<0>& context) { return backend::make_cone_mesh(context, 1.0, 1.0, 32, 8); }, {});
}

std::shared_ptr<engine::IGameObject> SceneBuilder::add_cube() {
  return make_mesh_object(model_, materials_, "Cube",
                          [](backend::IDeviceContext<0>& context) {
                            return backend::make_box_mesh(context, {1.0f, 1.0f, 1.0f}, {2, 2, 2});
                          },
                          {});
}

std::shared_ptr<engine::IGameObject> SceneBuilder::add_plane() {
  return make_mesh_object(
      model_, materials_, "Plane",
      [](backend::IDeviceContext<0>& context) {
        return backend::make_plane_mesh(context, {1.0f, 1.0f}, {2, 2});
      },
      [](engine::TranslationComponent& transform) {
        // The mesh keeps its extents of 1.0 and the transform enlarges them, 1.0 x 20 = 20 units.
        // The rotation is in radians: -1.57 is about -89.95 degrees, a hair short of a right
        // angle.
        transform.scale = {20.0f, 20.0f, 20.0f};
        transform.rotate = {-1.57f, 0.0f, 0.0f};
      });
}

std::shared_ptr<engine::IGameObject> SceneBuilder::add_sphere() {
  return make_mesh_object(
      model_, materials_, "Sphere",
      [](backend::IDeviceContext<0>& context) { return backend::make_sphere_mesh(context, 0.5, 32, 16); }, {});
}

std::shared_ptr<engine::IGameObject> SceneBuilder::add_dir_light() {
  return make_light_object(model_, "Dir Light", [](engine::LightComponent& light) {
    light.set_type(0);
    light.set_intensity(0.7f);
  });
}

std::shared_ptr<engine::IGameObject> SceneBuilder::add_spot_light() {
  return make_light_object(model_, "Spot Light", [](engine::LightComponent& light) {
    light.set_type(2);
    light.set_intensity(1.0f);
    light.set_linear_factor(0.025f);
    light.set_quadratic_factor(0.0f);
    // The cutoff of 30 is kept below the outer cutoff of 45, which leaves a band of 15 between the
    // two.
    light.set_outer_cutoff(45.0f);
    light.set_cutoff(30.0f);
  });
}

// Unlike the other builders' results, the imported root is already in the scene, so the caller
// must not add it again. generic_string() gives the path forward slashes on every platform.
std::shared_ptr<engine::IGameObject> SceneBuilder::import_3D(const std::filesystem::path& path) {
  return model_.import_3D_Obj(path.generic_string());
}

void create_default_scene(SceneModel& model, MaterialProvider& materials) {
  SceneBuilder builder(model, materials);
  engine::Scene& scene = model.get_scene();
  // The null parent makes the cube a root object. Without a device add_cube throws here, before
  // anything has been added to the tree.
  scene.add_obj_and_notify(builder.add_cube(), nullptr);
  auto light = builder.add_spot_light();
  auto transform = light->get_component<engine::TranslationComponent>();
  // The light is placed before it is added, so whatever the add notifies finds it in its final
  // position.
  transform->translate = {0.0f, 2.5f, -7.5f};
  // 25 degrees about x, tilting the light down towards the origin.
  transform->rotate = {0.4363323f, 0.0f, 0.0f};
  scene.add_obj_and_notify(light, nullptr);
}

} // namespace ostrel::kelvo
