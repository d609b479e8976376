/*
 * Ties one renderer light record to the lifetime of each component. Both constructors create a
 * record and fill it through record(), and the destructor erases it, so the component itself
 * stores only the id.
 */
#include "engine/light_component.h"

#include "engine/logger.h"
#include "engine/record_lookup.h"
#include "engine/renderer_access.h"

namespace ostrel::engine {

// Position, rotation and scale are not set here and stay as create() left them.
LightComponent::LightComponent() : light_id_(current_renderer().light_service().create().id) {
  auto& light = record();
  light.color = glm::vec3(1.0f);
  light.intensity = 1.0f;
  light.type = 0;
  light.direction = glm::vec3(0.0f, 0.0f, 1.0f);
  light.constant_factor = 1.0f;
  light.linear_factor = 0.05f;
  light.quadratic_factor = 0.0f;
  light.cutoff = 0.3925f;
  light.outer_cutoff = 0.628f;
  light.light_on = true;
  light.shadow_enabled = true;
}

// The copy gets its own id, so later changes to one light leave the other alone. Both references
// are taken after the new record exists, so creating it cannot invalidate them.
LightComponent::LightComponent(const LightComponent& source)
    : IComponent(source), light_id_(current_renderer().light_service().create().id) {
  const auto& from = source.record();
  auto& light = record();
  light.color = from.color;
  light.intensity = from.intensity;
  light.type = from.type;
  light.position = from.position;
  light.scale = from.scale;
  light.rotation = from.rotation;
  light.direction = from.direction;
  light.constant_factor = from.constant_factor;
  light.linear_factor = from.linear_factor;
  light.quadratic_factor = from.quadratic_factor;
  light.cutoff = from.cutoff;
  light.outer_cutoff = from.outer_cutoff;
  light.light_on = from.light_on;
  light.shadow_enabled = from.shadow_enabled;
}

// The component may outlive the renderer or its record; in either case there is nothing to erase.
LightComponent::~LightComponent() {
  get_logger()->info("Light Component Destroy");
  // Logged first: the id is gone once erased.
  if (renderer_alive() && current_renderer().light_service().get(light_id_)) {
    get_logger()->info("Light {} removed", light_id_);
    erase_record(&backend::Renderer::light_service, light_id_);
  }
}

backend::Light& LightComponent::record() const {
  return record_of(current_renderer().light_service(), light_id_, "Light");
}

} // namespace ostrel::engine
