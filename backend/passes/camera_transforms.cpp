/*
 * Builds the matrices that take an instance from its own space to clip space.
 * instance_clip_transform joins the chain: scale, rotation and translation, then the camera's
 * view, its projection and the depth mapping. The functions keep no state, so equal inputs give
 * equal results.
 */
#include "backend/passes/camera_transforms.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/constants.hpp>

#include "math/transform_math.h"

namespace ostrel::backend {

namespace {

glm::mat4 scale_matrix(const glm::vec3& s) {
  glm::mat4 m(1.0f);
  m[0][0] = s.x;
  m[1][1] = s.y;
  m[2][2] = s.z;
  return m;
}

} // namespace

glm::mat4 compute_camera_view(const Camera& camera) {
  const glm::mat4 world =
      math::mat4_multiply(math::translate(glm::mat4(1.0f), camera.position), math::mat4_from_quat(camera.rotation));
  // With w = 1 the position applies; the directions below use w = 0 and are only rotated. An
  // unrotated camera at (0, 0, 5) with front (0, 0, -1) looks at (0, 0, 4).
  const glm::vec3 eye(world * glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
  const glm::vec3 forward(world * glm::vec4(camera.front_vector, 0.0f));
  const glm::vec3 up(world * glm::vec4(camera.up_vector, 0.0f));
  return math::look_at(eye, eye + forward, up);
}

glm::mat4 compute_model_view(const Instance& instance, const Camera& camera) {
  const glm::mat4 model = math::mat4_multiply(
      math::mat4_multiply(math::translate(glm::mat4(1.0f), instance.position), math::mat4_from_quat(instance.rotation)),
      scale_matrix(instance.scale));
  return math::mat4_multiply(compute_camera_view(camera), model);
}

glm::mat4 perspective_projection(double fovy_degrees, double aspect, double near_plane, double far_plane) {
  // Clamped so that a field of view of 0 or 180, a zero-sized picture or a
  // far plane at the near one still gives a finite matrix.
  const double fovy = std::isfinite(fovy_degrees) ? std::clamp(fovy_degrees, 0.01, 179.0) : 45.0;
  const double a = std::isfinite(aspect) && aspect > 1e-6 ? aspect : 1.0;
  const double n = std::isfinite(near_plane) && near_plane > 1e-6 ? near_plane : 1e-6;
  // The far plane must exceed the near one by a relative margin, or the divisions below would be
  // by zero; near 1 and far 1 gives far 2.
  const double f = std::isfinite(far_plane) && far_plane > n * (1.0 + 1e-6) ? far_plane : n * 2.0;
  // Dividing by 360 halves the angle as it turns it into radians: 90 degrees gives t = 1, and with
  // aspect 2 the x scale is 0.5.
  const float t = static_cast<float>(std::tan(fovy * glm::pi<double>() / 360.0));
  const float near_f = static_cast<float>(n);
  const float far_f = static_cast<float>(f);
  glm::mat4 p(0.0f);
  p[0][0] = 1.0f / (static_cast<float>(a) * t);
  p[1][1] = 1.0f / t;
  // With near 1 and far 3 this is -2 and p[3][2] is -3, so z = -1 lands at depth -1 and z = -3 at
  // 3 / 3 = 1.
  p[2][2] = -(far_f + near_f) / (far_f - near_f);
  p[2][3] = -1.0f;
  p[3][2] = -(2.0f * far_f * near_f) / (far_f - near_f);
  return p;
}

glm::mat4 camera_projection(const Camera& camera) {
  const double aspect = camera.dimension.height == 0 ? 1.0
                                                     : static_cast<double>(camera.dimension.width) /
                                                           static_cast<double>(camera.dimension.height);
  return perspective_projection(camera.fovy, aspect, camera.near_plane, camera.far_plane);
}

glm::mat4 depth_range_matrix() {
  return math::mat4_multiply(math::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, 0.5f)),
                             scale_matrix(glm::vec3(1.0f, 1.0f, 0.5f)));
}

glm::mat4 instance_clip_transform(const Instance& instance, const Camera& camera) {
  // Keep this grouping: float products are not associative, and another order could change the
  // last bits that the depth equality test depends on.
  return math::mat4_multiply(math::mat4_multiply(depth_range_matrix(), camera_projection(camera)),
                             compute_model_view(instance, camera));
}

} // namespace ostrel::backend
