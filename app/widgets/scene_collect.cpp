/*
 * Gathers the scene's objects and components by type, and traces a screen back through the pipes
 * to the object holding the camera that feeds it. Nothing is kept between calls: each one walks
 * the scene as it then stands.
 */
#include "app/widgets/scene_collect.h"

namespace ostrel::kelvo {
namespace {

template <class T> ObjectList objects_holding(const engine::Scene& scene) {
  ObjectList found;
  scene.for_each_pre_order([&found](const std::shared_ptr<engine::IGameObject>& object) {
    if (object->has_component<T>()) {
      found.push_back(object);
    }
  });
  return found;
}

} // namespace

ObjectList collect_camera_objects(const engine::Scene& scene) {
  return objects_holding<engine::CameraComponent>(scene);
}

ObjectList collect_screen_objects(const engine::Scene& scene) {
  return objects_holding<engine::ScreenComponent>(scene);
}

std::vector<std::shared_ptr<engine::PipeComponent>> collect_pipe_components(const engine::Scene& scene) {
  return scene.collect_components<engine::PipeComponent>();
}

std::shared_ptr<engine::IGameObject> find_pipe_camera(const engine::Scene& scene,
                                                      const std::shared_ptr<engine::IGameObject>& screen_object) {
  if (!screen_object) {
    return nullptr;
  }
  const auto screen = screen_object->get_component<engine::ScreenComponent>();
  if (!screen) {
    return nullptr;
  }
  // Screens and cameras are matched by identity, not by name. The first pipe in walk order that
  // leads to a camera object wins; a pipe to this screen whose camera no object holds is passed
  // over and the search goes on.
  for (const auto& pipe : collect_pipe_components(scene)) {
    if (pipe->get_screen() != screen) {
      continue;
    }
    for (const auto& camera_object : collect_camera_objects(scene)) {
      if (camera_object->get_component<engine::CameraComponent>() == pipe->get_camera()) {
        return camera_object;
      }
    }
  }
  return nullptr;
}

} // namespace ostrel::kelvo
