#pragma once
// A transform as translation, Euler rotation (radians) and scale.

#include <glm/glm.hpp>

namespace ostrel::engine {

struct SRT {
  glm::vec3 translation{0.0f};
  glm::vec3 rotation{0.0f};
  glm::vec3 scale{1.0f};
};

} // namespace ostrel::engine
