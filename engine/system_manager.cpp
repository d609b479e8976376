#include "engine/system_manager.h"

namespace ostrel::engine {

SystemManager::Map::iterator SystemManager::add_system(std::unique_ptr<System> system) {
  if (!system) {
    throw std::invalid_argument("Empty system");
  }
  system->set_manager_getter([this] { return this; });
  System& added = *system;
  const std::type_index type(typeid(added));
  // A multimap inserts after equal keys, so get() keeps finding the first one added.
  return systems_.emplace(type, std::move(system));
}

} // namespace ostrel::engine
