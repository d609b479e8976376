#pragma once
// The mark of a drawable component.

namespace ostrel::engine {

class IDrawable {
public:
  virtual ~IDrawable() = default;
  virtual void draw() = 0;
};

} // namespace ostrel::engine
