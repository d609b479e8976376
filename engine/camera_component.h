#pragma once
// A camera of the scene; its properties live in the renderer's camera record, except the
// background colour.
//
// Thread rules: main thread only. Every accessor looks the record up anew.

#include <array>
#include <cstdint>
#include <memory>

#include <glm/glm.hpp>

#include "backend/pass_base/camera.h"
#include "engine/comp_service_handle.h"
#include "engine/component.h"

namespace ostrel::engine {

class CameraComponent final : public IComponent, public CompServiceHandle {
public:
  // Creates a camera record of the given image size.
  CameraComponent(std::uint32_t width, std::uint32_t height);
  // Creates a new camera record with every property of the source's.
  CameraComponent(const CameraComponent& source);
  CameraComponent& operator=(const CameraComponent&) = delete;
  ~CameraComponent() override;

  std::shared_ptr<IComponent> clone() const override { return std::make_shared<CameraComponent>(*this); }

  std::uint32_t get_handle() const { return camera_id_; }

  // Vertical field of view in degrees.
  float get_fovy() const { return static_cast<float>(record().fovy); }
  void set_fovy(float degrees) { record().fovy = degrees; }
  float get_near_plane() const { return static_cast<float>(record().near_plane); }
  void set_near_plane(float value) { record().near_plane = value; }
  float get_far_plane() const { return static_cast<float>(record().far_plane); }
  void set_far_plane(float value) { record().far_plane = value; }
  glm::vec3 get_up_vector() const { return record().up_vector; }
  void set_up_vector(const glm::vec3& up) { record().up_vector = up; }
  glm::vec3 get_front_vector() const { return record().front_vector; }
  void set_front_vector(const glm::vec3& front) { record().front_vector = front; }
  std::array<std::uint32_t, 2> get_dimension() const;
  void set_dimension(std::uint32_t width, std::uint32_t height);
  bool is_capture_enabled() const { return record().capture_enabled; }
  void set_capture_enabled(bool enabled) { record().capture_enabled = enabled; }
  const glm::vec4& get_bg_color() const { return bg_color_; }
  void set_bg_color(const glm::vec4& color) { bg_color_ = color; }

private:
  backend::Camera& record() const;

  std::uint32_t camera_id_;
  glm::vec4 bg_color_{0.0f};
};

} // namespace ostrel::engine
