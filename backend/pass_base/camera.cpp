#include "backend/pass_base/camera.h"

#include <glm/gtc/constants.hpp>

namespace ostrel::backend {

double fovy_radians(const Camera& camera) { return camera.fovy * glm::pi<double>() / 180.0; }

} // namespace ostrel::backend
