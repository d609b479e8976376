/*
 * Keeps an object's components in a vector sorted by dynamic type and ties those that need their
 * owner to this service. Copying clones each component and adds it in the ordinary way.
 */
#include "engine/component_service.h"

#include <algorithm>

#include "engine/comp_service_handle.h"
#include "engine/logger.h"
#include "engine/structure_generation.h"

namespace ostrel::engine {

ComponentService::ComponentService(OwnerGetter owner_getter) : owner_getter_(std::move(owner_getter)) {}

std::shared_ptr<ComponentService> ComponentService::copy_of(OwnerGetter owner_getter, const ComponentService& source) {
  auto copy = std::make_shared<ComponentService>(std::move(owner_getter));
  for (const auto& slot : source.slots_) {
    auto cloned = slot.component->clone();
    if (!cloned) {
      // Skyboxes and pipes own one-of-a-kind renderer objects; the copy goes without them.
      get_logger()->warn("Component {} not copied", slot.type.name());
      continue;
    }
    // Adding also points the clone at the new service, replacing any getter it copied from the
    // source component.
    copy->add_component(std::move(cloned));
  }
  return copy;
}

ComponentService::~ComponentService() { get_logger()->debug("Component Service Delete"); }

ComponentService::Entry ComponentService::add_component(std::shared_ptr<IComponent> component) {
  IComponent* raw = component.get();
  const std::type_info& info = typeid(*raw); // std::bad_typeid when empty
  if (auto* handle = dynamic_cast<CompServiceHandle*>(component.get())) {
    // Held weakly, so a component does not keep its service alive. The service must already be
    // owned by a shared_ptr, otherwise the getter yields an empty pointer.
    handle->set_service_getter([service = weak_from_this()] { return service; });
  }
  const std::type_index type(info);
  // upper_bound puts a component after those of the same type, so duplicates are kept in the order
  // they were added.
  auto at = std::upper_bound(slots_.begin(), slots_.end(), type,
                             [](const std::type_index& key, const Slot& slot) { return key < slot.type; });
  at = slots_.insert(at, Slot{type, &info, std::move(component)});
  bump_structure_generation();
  return {at->type, at->component};
}

std::weak_ptr<IGameObject> ComponentService::get_owner() const { return owner_getter_(); }

std::vector<ComponentService::Entry> ComponentService::get_components() const {
  std::vector<Entry> entries;
  entries.reserve(slots_.size());
  for (const auto& slot : slots_) {
    entries.emplace_back(slot.type, slot.component);
  }
  return entries;
}

} // namespace ostrel::engine
