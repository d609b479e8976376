#pragma once
// Records the component, task and texture stores keep per item.

#include <memory>
#include <typeindex>

#include "engine/action_task.h"
#include "engine/component.h"

namespace ostrel::kelvo {

struct CompStorePack {
  std::type_index type = typeid(void);
  std::shared_ptr<engine::IComponent> component;
};

struct TaskStorePack {
  std::type_index type = typeid(void);
  std::shared_ptr<engine::ActionTask> task;
};

// Whether the texture table writes the texture's pixels as image files.
struct TextureExtData {
  bool store_image = true;
};

} // namespace ostrel::kelvo
