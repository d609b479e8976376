#pragma once
// The renderer's camera record, written by the engine's camera component and camera sync.

#include <cstdint>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "base/image.h"

namespace ostrel::backend {

// One camera of the scene, with the values a new camera gets.
struct Camera {
  // Vertical field of view in degrees; turned into radians only where the projection is built.
  double fovy = 45.0;
  double near_plane = 1.0;
  double far_plane = 200.0;
  glm::vec3 up_vector{0.0f, 1.0f, 0.0f};
  glm::vec3 front_vector{0.0f, 0.0f, 1.0f};
  utils::ImgSize dimension{800, 800};
  glm::vec3 position{0.0f};
  glm::vec3 scale{1.0f};
  glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
  bool capture_enabled = true;
  std::uint32_t id = 0;
};

// The field of view in radians, as a projection needs it.
double fovy_radians(const Camera& camera);

// The camera as a picture shown at `shown` sees it: its dimension (and so its projection's aspect) that of the
// picture shown, since a picture drawn at one shape and shown at another stretches what it shows. A size
// narrower or lower than 1 leaves the camera as it is.
Camera camera_shown_at(const Camera& camera, const utils::ImgSize& shown);

} // namespace ostrel::backend
