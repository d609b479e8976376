#pragma once
// The first system of each tick: stamps the frame time and ages the input state.

#include "engine/system.h"

namespace ostrel::engine {

class InputPollSystem : public System {
public:
  InputPollSystem() = default;

  // Stamps the start time and makes the input state.
  void init();
  // Stamps the tick and ages the input state.
  void update();
};

} // namespace ostrel::engine
