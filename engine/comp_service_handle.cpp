/*
 * Finds a component's owner through its service, using a getter that returns an empty pointer
 * until a service sets another.
 */
#include "engine/comp_service_handle.h"

#include "engine/component_service.h"

namespace ostrel::engine {

CompServiceHandle::CompServiceHandle() : service_getter_([] { return std::weak_ptr<ComponentService>(); }) {}

std::weak_ptr<IGameObject> CompServiceHandle::get_owner() const {
  if (auto service = service_getter_().lock()) {
    return service->get_owner();
  }
  return {};
}

} // namespace ostrel::engine
