/*
 * Each direction has an untyped entry, which casts or adds the type index, and a typed one that
 * does the JSON work; only the primary flag is stored.
 */
#include "engine/surf_comp_serializer.h"

namespace ostrel::kelvo {

nlohmann::json SurfCompSerializer::serialize(const engine::IComponent& component) const {
  // The reference cast throws std::bad_cast for another component type.
  return serialize_typed(dynamic_cast<const SurfaceComponent&>(component));
}

nlohmann::json SurfCompSerializer::serialize_typed(const SurfaceComponent& component) const {
  return nlohmann::json{{"is_primary", component.is_primary()}};
}

std::pair<std::type_index, std::shared_ptr<engine::IComponent>>
SurfCompSerializer::deserialize(const nlohmann::json& value) const {
  return {std::type_index(typeid(SurfaceComponent)), deserialize_typed(value)};
}

std::shared_ptr<SurfaceComponent> SurfCompSerializer::deserialize_typed(const nlohmann::json& value) const {
  auto component = std::make_shared<SurfaceComponent>();
  // A missing key or a non-object value leaves the default. The component has no owner yet, so
  // setting the flag demotes no other surface.
  if (value.is_object() && value.contains("is_primary")) {
    component->set_primary(value.at("is_primary").get<bool>());
  }
  return component;
}

} // namespace ostrel::kelvo
