#include "math/transform_math.h"

#define GLM_ENABLE_EXPERIMENTAL
#include <cmath>

#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtx/matrix_decompose.hpp>

namespace ostrel::math {

glm::mat4 mat4_multiply(const glm::mat4& a, const glm::mat4& b) { return a * b; }

glm::mat4 translate(const glm::mat4& m, const glm::vec3& v) { return glm::translate(m, v); }

glm::mat4 mat4_inverse(const glm::mat4& m) { return glm::inverse(m); }

glm::quat quat_multiply(const glm::quat& a, const glm::quat& b) { return a * b; }

namespace {

// GLM's decompose step by step for a matrix whose last row is (0, 0, 0, 1), as every composed
// transform's is: the normalisation divides by 1 and there is no perspective to solve, so both
// are left out. Every remaining operation is GLM's own, in its order, so the results are the same
// to the bit.
std::optional<Decomposition> decompose_affine(const glm::mat4& m) {
  if (glm::abs(glm::determinant(m)) < glm::epsilon<float>()) {
    return std::nullopt;
  }
  Decomposition parts;
  parts.translation = glm::vec3(m[3]);
  glm::vec3 row[3] = {glm::vec3(m[0]), glm::vec3(m[1]), glm::vec3(m[2])};
  // v * 1 / length(v) as GLM writes it; v * 1 is v, and dividing lane by lane keeps the unused
  // fourth lane of a packed division (whatever it holds) out of the way.
  const auto unit = [](const glm::vec3& v) {
    const float length = glm::length(v);
    return glm::vec3(v.x / length, v.y / length, v.z / length);
  };
  const auto combine = [](const glm::vec3& a, const glm::vec3& b, float bscl) { return (a * 1.0f) + (b * bscl); };
  glm::vec3& scale = parts.scale;
  glm::vec3& skew = parts.skew;

  scale.x = glm::length(row[0]);
  row[0] = unit(row[0]);
  skew.z = glm::dot(row[0], row[1]);
  row[1] = combine(row[1], row[0], -skew.z);
  scale.y = glm::length(row[1]);
  row[1] = unit(row[1]);
  skew.z /= scale.y;
  skew.y = glm::dot(row[0], row[2]);
  row[2] = combine(row[2], row[0], -skew.y);
  skew.x = glm::dot(row[1], row[2]);
  row[2] = combine(row[2], row[1], -skew.x);
  scale.z = glm::length(row[2]);
  row[2] = unit(row[2]);
  skew.y /= scale.z;
  skew.x /= scale.z;

  if (glm::dot(row[0], glm::cross(row[1], row[2])) < 0) {
    for (int i = 0; i < 3; i++) {
      scale[i] *= -1.0f;
      row[i] *= -1.0f;
    }
  }

  glm::quat& q = parts.orientation;
  const float trace = row[0].x + row[1].y + row[2].z;
  if (trace > 0.0f) {
    float root = std::sqrt(trace + 1.0f);
    q.w = 0.5f * root;
    root = 0.5f / root;
    q.x = root * (row[1].z - row[2].y);
    q.y = root * (row[2].x - row[0].z);
    q.z = root * (row[0].y - row[1].x);
  } else {
    static constexpr int next[3] = {1, 2, 0};
    int i = 0;
    if (row[1].y > row[0].x) {
      i = 1;
    }
    if (row[2].z > row[i][i]) {
      i = 2;
    }
    const int j = next[i];
    const int k = next[j];
    float root = std::sqrt(row[i][i] - row[j][j] - row[k][k] + 1.0f);
    q[i] = 0.5f * root;
    root = 0.5f / root;
    q[j] = root * (row[i][j] + row[j][i]);
    q[k] = root * (row[i][k] + row[k][i]);
    q.w = root * (row[j][k] - row[k][j]);
  }
  return parts;
}

} // namespace

std::optional<Decomposition> decompose(const glm::mat4& m) {
  if (m[0][3] == 0.0f && m[1][3] == 0.0f && m[2][3] == 0.0f && m[3][3] == 1.0f) {
    return decompose_affine(m);
  }
  Decomposition parts;
  if (!glm::decompose(m, parts.scale, parts.orientation, parts.translation, parts.skew, parts.perspective)) {
    return std::nullopt;
  }
  return parts;
}

glm::quat quat_from_euler(const glm::vec3& euler) { return glm::quat(euler); }

glm::vec3 quat_to_euler(const glm::quat& q) { return glm::eulerAngles(q); }

glm::mat4 mat4_from_quat(const glm::quat& q) { return glm::mat4_cast(q); }

glm::mat4 compose_trs(const glm::vec3& translation, const glm::vec3& euler, const glm::vec3& scale) {
  glm::mat4 m = mat4_from_quat(quat_from_euler(euler));
  m[0] *= scale.x;
  m[1] *= scale.y;
  m[2] *= scale.z;
  m[3] = glm::vec4(translation, 1.0f);
  return m;
}

glm::mat4 look_at(const glm::vec3& eye, const glm::vec3& centre, const glm::vec3& up) {
  return glm::lookAtRH(eye, centre, up);
}

} // namespace ostrel::math
