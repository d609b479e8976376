#pragma once
// The mouse state the selection tasks hand to the selection filter and the gizmo.

#include <array>
#include <functional>

namespace ostrel::engine {

struct SelectionCallbacks {
  // x, y in pixels of the screen's image, origin at the top left.
  std::function<std::array<unsigned, 2>()> mouse_point;
  // The drag button is down.
  std::function<bool()> held;
  // True once per press of the pick button.
  std::function<bool()> clicked;
};

} // namespace ostrel::engine
