#pragma once
// One gamepad of the input state.

#include <cstdint>
#include <vector>

namespace ostrel::engine {

class GamePad {
public:
  struct button_pair {
    std::int32_t button = 0;
    bool went_down = false;
    bool released = false;
  };

  // Drops released buttons and clears the went-down flags.
  void update();

  std::vector<button_pair> buttons;
};

} // namespace ostrel::engine
