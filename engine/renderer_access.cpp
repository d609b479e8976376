/*
 * Looks the renderer up afresh on each call and keeps no pointer; without one, current_renderer
 * throws while renderer_alive returns false.
 */
#include "engine/renderer_access.h"

#include <stdexcept>

namespace ostrel::engine {

backend::Renderer& current_renderer() {
  auto* backend = backend::get_backend();
  if (backend == nullptr || !backend->renderer) {
    throw std::runtime_error("No renderer available");
  }
  return *backend->renderer;
}

bool renderer_alive() {
  auto* holder = backend::get_backend_holder();
  return *holder && (*holder)->renderer;
}

} // namespace ostrel::engine
