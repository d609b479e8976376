/*
 * Keeps a camera's settings in a record of the renderer's camera service, found by id. Each
 * component creates its own record and erases it when destroyed, so an id is not shared between
 * components.
 */
#include "engine/camera_component.h"

#include "engine/record_lookup.h"
#include "engine/renderer_access.h"

namespace ostrel::engine {

CameraComponent::CameraComponent(std::uint32_t width, std::uint32_t height)
    : camera_id_(current_renderer().camera_service().create().id) {
  // camera_id_ is already set by the initialiser list, which record() depends on.
  auto& camera = record();
  camera.dimension = {width, height};
  camera.fovy = 45.0;
  camera.near_plane = 0.1f;
  camera.far_plane = 200.0;
  camera.up_vector = glm::vec3(0.0f, 1.0f, 0.0f);
  camera.front_vector = glm::vec3(0.0f, 0.0f, 1.0f);
}

CameraComponent::CameraComponent(const CameraComponent& source)
    : IComponent(source), CompServiceHandle(source), camera_id_(current_renderer().camera_service().create().id),
      bg_color_(source.bg_color_) {
  // Both references are taken after the new record was created, so adding it cannot move what they
  // refer to.
  const auto& from = source.record();
  auto& camera = record();
  camera.dimension = from.dimension;
  camera.fovy = static_cast<float>(from.fovy);
  camera.front_vector = from.front_vector;
  camera.up_vector = from.up_vector;
  camera.near_plane = from.near_plane;
  camera.far_plane = from.far_plane;
  camera.capture_enabled = from.capture_enabled;
}

CameraComponent::~CameraComponent() { erase_record(&backend::Renderer::camera_service, camera_id_); }

std::array<std::uint32_t, 2> CameraComponent::get_dimension() const {
  const auto& size = record().dimension;
  return {static_cast<std::uint32_t>(size.width), static_cast<std::uint32_t>(size.height)};
}

void CameraComponent::set_dimension(std::uint32_t width, std::uint32_t height) { record().dimension = {width, height}; }

// Const because only the id is read; the returned record can still be changed through a const
// component.
backend::Camera& CameraComponent::record() const {
  return record_of(current_renderer().camera_service(), camera_id_, "Camera");
}

} // namespace ostrel::engine
