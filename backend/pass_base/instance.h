#pragma once
// The placement at which the following mesh commands of a frame are drawn.

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace ostrel::backend {

struct Instance {
  glm::vec3 position{0.0f};
  glm::vec3 scale{1.0f};
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
};

} // namespace ostrel::backend
