#pragma once
// Walks of the scene that the scene display and the camera-move widget share: objects holding cameras or
// screens, the pipes, and the camera that films a given screen. Each walk is depth-first pre-order from the
// roots (an object, its children, then the next sibling).
//
// Thread rules: main thread only, as the scene.

#include <memory>
#include <vector>

#include "engine/camera_component.h"
#include "engine/pipe_component.h"
#include "engine/scene.h"
#include "engine/screen_component.h"

namespace ostrel::kelvo {

using ObjectList = std::vector<std::shared_ptr<engine::IGameObject>>;

// Every component of `components` that is a T, in map order.
template <class T> std::vector<std::shared_ptr<T>> collect_components(const engine::ComponentService& components) {
  std::vector<std::shared_ptr<T>> found;
  for (const auto& entry : components.get_components()) {
    if (auto typed = std::dynamic_pointer_cast<T>(entry.second)) {
      found.push_back(std::move(typed));
    }
  }
  return found;
}

ObjectList collect_camera_objects(const engine::Scene& scene);
ObjectList collect_screen_objects(const engine::Scene& scene);
// The first pipe of every object that holds one.
std::vector<std::shared_ptr<engine::PipeComponent>> collect_pipe_components(const engine::Scene& scene);

// The camera object whose camera a pipe points at the screen of `screen_object`, or empty.
std::shared_ptr<engine::IGameObject> find_pipe_camera(const engine::Scene& scene,
                                                      const std::shared_ptr<engine::IGameObject>& screen_object);

} // namespace ostrel::kelvo
