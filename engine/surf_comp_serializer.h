#pragma once
// Stores a surface component in workspace files under "Surface": {"is_primary": bool}.

#include <memory>
#include <string>
#include <typeindex>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/surface_component.h"

namespace ostrel::kelvo {

class SurfCompSerializer {
public:
  const std::string& name() const { return name_; }

  // `component` must be a SurfaceComponent.
  nlohmann::json serialize(const engine::IComponent& component) const;
  nlohmann::json serialize_typed(const SurfaceComponent& component) const;
  // A new component read from `value`; throws nlohmann::json::type_error when "is_primary" is no boolean.
  std::pair<std::type_index, std::shared_ptr<engine::IComponent>> deserialize(const nlohmann::json& value) const;
  std::shared_ptr<SurfaceComponent> deserialize_typed(const nlohmann::json& value) const;
  // Surface components refer to no other component.
  void resolve_references(engine::IComponent&, const nlohmann::json&) const {}

private:
  std::string name_ = "Surface";
};

} // namespace ostrel::kelvo
