/*
 * Derives projection inputs from a camera record without changing it.
 */
#include "backend/pass_base/camera.h"

#include <glm/gtc/constants.hpp>

namespace ostrel::backend {

double fovy_radians(const Camera& camera) { return camera.fovy * glm::pi<double>() / 180.0; }

Camera camera_shown_at(const Camera& camera, const utils::ImgSize& shown) {
  Camera seen = camera;
  // Both sides must pass: 1920 by 0 keeps the camera's own dimension.
  if (shown.width >= 1 && shown.height >= 1) {
    seen.dimension = shown;
  }
  return seen;
}

} // namespace ostrel::backend
