#pragma once
// The math shared by the engine and the renderer: single precision, column-major 4 x 4 matrices,
// quaternions stored x, y, z, w, Euler angles in radians (pitch x, yaw y, roll z).

#include <optional>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace ostrel::math {

// The parts of a matrix that decompose finds.
struct Decomposition {
  glm::vec3 scale{1.0f};
  glm::quat orientation{1.0f, 0.0f, 0.0f, 0.0f};
  glm::vec3 translation{0.0f};
  glm::vec3 skew{0.0f};
  glm::vec4 perspective{0.0f, 0.0f, 0.0f, 1.0f};
};

glm::mat4 mat4_multiply(const glm::mat4& a, const glm::mat4& b);
// `m` with column 3 replaced by m0 * v.x + m1 * v.y + m2 * v.z + m3.
glm::mat4 translate(const glm::mat4& m, const glm::vec3& v);
glm::mat4 mat4_inverse(const glm::mat4& m);
// The Hamilton product; a * b applies b first.
glm::quat quat_multiply(const glm::quat& a, const glm::quat& b);
// Empty when element [3][3] or the determinant of the upper 3 x 3 part is below FLT_EPSILON.
std::optional<Decomposition> decompose(const glm::mat4& m);
glm::quat quat_from_euler(const glm::vec3& euler);
glm::vec3 quat_to_euler(const glm::quat& q);
glm::mat4 mat4_from_quat(const glm::quat& q);
// T * (R * S): translation, rotation from Euler radians, scale.
glm::mat4 compose_trs(const glm::vec3& translation, const glm::vec3& euler, const glm::vec3& scale);
// The right-handed look-at view matrix.
glm::mat4 look_at(const glm::vec3& eye, const glm::vec3& centre, const glm::vec3& up);

} // namespace ostrel::math
