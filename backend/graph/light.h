#pragma once
// The renderer's light record, written by the engine's light component and light sync.

#include <cstdint>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace ostrel::backend {

// One light of the scene, with the values a new light gets. Type: 0 directional, 1 point, 2 spot.
struct Light {
  glm::vec3 color{0.0f};
  float intensity = 1.0f;
  std::int32_t type = 0;
  glm::vec3 position{0.0f};
  glm::vec3 scale{0.0f};
  glm::quat rotation{0.0f, 0.0f, 0.0f, 0.0f};
  glm::vec3 direction{0.0f, 0.0f, 1.0f};
  float constant_factor = 0.1f;
  float linear_factor = 1.0f;
  float quadratic_factor = 0.0f;
  float cutoff = 30.0f;
  float outer_cutoff = 45.0f;
  bool light_on = true;
  bool shadow_enabled = true;
  std::uint32_t id = 0;
};

} // namespace ostrel::backend
