#include "backend/passes/camera_transforms.h"

#include <cmath>

#include "engine/transform_math.h"

namespace ostrel::backend {

namespace {

constexpr float kNear = 0.1f;
constexpr float kFar = 100.0f;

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

glm::mat4 camera_projection(const Camera& camera) {
  // 22.5 taken as radians (about 58.3 degrees of vertical view), as the camera
  // passes have always drawn; the camera's own field of view is not read.
  const float t = static_cast<float>(std::tan(22.5));
  const float aspect = static_cast<float>(camera.dimension.width) / static_cast<float>(camera.dimension.height);
  glm::mat4 p(0.0f);
  p[0][0] = 1.0f / (aspect * t);
  p[1][1] = 1.0f / t;
  p[2][2] = -(kFar + kNear) / (kFar - kNear);
  p[2][3] = -1.0f;
  p[3][2] = -(2.0f * kFar * kNear) / (kFar - kNear);
  return p;
}

glm::mat4 depth_range_matrix() {
  return math::mat4_multiply(math::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.0f, 0.5f)),
                             scale_matrix(glm::vec3(1.0f, 1.0f, 0.5f)));
}

glm::mat4 instance_clip_transform(const Instance& instance, const Camera& camera) {
  return math::mat4_multiply(math::mat4_multiply(depth_range_matrix(), camera_projection(camera)),
                             compute_model_view(instance, camera));
}

} // namespace ostrel::backend
