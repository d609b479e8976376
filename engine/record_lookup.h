#pragma once
// The record of a component's handle in one of the renderer's object services.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "backend/graph/obj_service.h"
#include "engine/renderer_access.h"

namespace ostrel::engine {

// The record of `id`; a missing one is a clear error rather than a crash.
template <class T> T& record_of(backend::IObjService<T>& service, std::uint32_t id, const char* kind) {
  auto found = service.get(id);
  if (!found) {
    throw std::runtime_error(std::string(kind) + " " + std::to_string(id) + " not in renderer");
  }
  return found->get();
}

// Erases the record of `id` from the service that `service_of` picks, when a renderer still
// exists and still has the record; true when it erased one. For destructors: never throws for a
// missing renderer or record.
template <class ServiceOf> bool erase_record(ServiceOf service_of, std::uint32_t id) {
  if (!renderer_alive()) {
    return false;
  }
  auto& service = std::invoke(service_of, current_renderer());
  if (!service.get(id)) {
    return false;
  }
  service.erase(id);
  return true;
}

} // namespace ostrel::engine
