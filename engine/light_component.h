#pragma once
// A light of the scene; its properties live in the renderer's light record.
//
// Thread rules: main thread only. Every accessor looks the record up anew.

#include <cstdint>
#include <memory>

#include <glm/glm.hpp>

#include "backend/graph/light.h"
#include "engine/component.h"

namespace ostrel::engine {

class LightComponent final : public IComponent {
public:
  // Creates a light record with the component's defaults.
  LightComponent();
  // Creates a new light record with every field of the source's.
  LightComponent(const LightComponent& source);
  LightComponent& operator=(const LightComponent&) = delete;
  ~LightComponent() override;

  std::shared_ptr<IComponent> clone() const override { return std::make_shared<LightComponent>(*this); }

  std::uint32_t get_handle() const { return light_id_; }

  glm::vec3& get_color() const { return record().color; }
  void set_color(const glm::vec3& color) { record().color = color; }
  float get_intensity() const { return record().intensity; }
  void set_intensity(float intensity) { record().intensity = intensity; }
  std::int32_t& get_type() const { return record().type; }
  void set_type(std::int32_t type) { record().type = type; }
  glm::vec3 get_direction() const { return record().direction; }
  void set_direction(const glm::vec3& direction) { record().direction = direction; }
  float get_constant_factor() const { return record().constant_factor; }
  void set_constant_factor(float value) { record().constant_factor = value; }
  float get_linear_factor() const { return record().linear_factor; }
  void set_linear_factor(float value) { record().linear_factor = value; }
  float get_quadratic_factor() const { return record().quadratic_factor; }
  void set_quadratic_factor(float value) { record().quadratic_factor = value; }
  float get_cutoff() const { return record().cutoff; }
  void set_cutoff(float value) { record().cutoff = value; }
  float get_outer_cutoff() const { return record().outer_cutoff; }
  void set_outer_cutoff(float value) { record().outer_cutoff = value; }
  bool is_light_on() const { return record().light_on; }
  void set_light_on(bool on) { record().light_on = on; }
  bool is_shadow_enabled() const { return record().shadow_enabled; }
  void set_shadow_enabled(bool enabled) { record().shadow_enabled = enabled; }

private:
  // Throws std::runtime_error when the renderer lost the record.
  backend::Light& record() const;

  std::uint32_t light_id_;
};

} // namespace ostrel::engine
