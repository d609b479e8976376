#pragma once
// The base of every component: a component's kind is its dynamic type.

#include <memory>

namespace ostrel::engine {

class IComponent {
public:
  virtual ~IComponent() = default;
  // An independent copy, not yet in any service; empty for components that cannot be copied.
  virtual std::shared_ptr<IComponent> clone() const = 0;
};

} // namespace ostrel::engine
