#pragma once
// A component of user-defined per-tick behaviour.

#include "engine/component.h"

namespace ostrel::engine {

class ICustomUpdate {
public:
  virtual ~ICustomUpdate() = default;
  // Called once per tick.
  virtual void update() = 0;
};

class CustomComponent : public IComponent, public ICustomUpdate {
public:
  // Called after every (re)build of the custom update system's packs.
  virtual void init() = 0;
};

} // namespace ostrel::engine
