#pragma once
// The engine's systems, keyed by their type.
//
// Thread rules: main thread only.

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <typeinfo>

#include "engine/system.h"

namespace ostrel::engine {

class SystemManager {
public:
  using Map = std::multimap<std::type_index, std::unique_ptr<System>>;

  SystemManager() = default;
  SystemManager(const SystemManager&) = delete;
  SystemManager& operator=(const SystemManager&) = delete;

  // Takes `system` (not null) after the others of its type.
  Map::iterator add_system(std::unique_ptr<System> system);

  template <class T, class... Args> Map::iterator add(Args&&... args) {
    return add_system(std::make_unique<T>(std::forward<Args>(args)...));
  }

  // The first system added as exactly T; throws std::runtime_error "<type> not in manager ".
  template <class T> T* get() const {
    auto found = systems_.find(std::type_index(typeid(T)));
    if (found == systems_.end()) {
      throw std::runtime_error(std::string(typeid(T).name()) + " not in manager ");
    }
    return static_cast<T*>(found->second.get());
  }

private:
  Map systems_;
};

} // namespace ostrel::engine
