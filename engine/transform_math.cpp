/*
 * Thin wrappers that give the engine its matrix and quaternion operations through GLM, so callers
 * need not include GLM's experimental headers. Euler angles are in radians.
 */
#include "engine/transform_math.h"

#define GLM_ENABLE_EXPERIMENTAL
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/matrix_decompose.hpp>

namespace ostrel::math {

glm::mat4 mat4_multiply(const glm::mat4& a, const glm::mat4& b) { return a * b; }

glm::mat4 translate(const glm::mat4& m, const glm::vec3& v) { return glm::translate(m, v); }

glm::mat4 mat4_inverse(const glm::mat4& m) { return glm::inverse(m); }

glm::quat quat_multiply(const glm::quat& a, const glm::quat& b) { return a * b; }

// GLM reports failure, for example on a singular matrix, through its return value; that becomes an
// empty optional, so half-filled parts never reach a caller.
std::optional<Decomposition> decompose(const glm::mat4& m) {
  Decomposition parts;
  if (!glm::decompose(m, parts.scale, parts.orientation, parts.translation, parts.skew, parts.perspective)) {
    return std::nullopt;
  }
  return parts;
}

glm::quat quat_from_euler(const glm::vec3& euler) { return glm::quat(euler); }

glm::vec3 quat_to_euler(const glm::quat& q) { return glm::eulerAngles(q); }

glm::mat4 mat4_from_quat(const glm::quat& q) { return glm::mat4_cast(q); }

// Right-handed view: the camera looks down its negative z axis.
glm::mat4 look_at(const glm::vec3& eye, const glm::vec3& centre, const glm::vec3& up) {
  return glm::lookAtRH(eye, centre, up);
}

} // namespace ostrel::math
