#pragma once
// The process-wide input state, aged once per tick.
//
// Thread rules: main thread only.

#include <cstdint>
#include <map>

#include "engine/game_pad.h"
#include "engine/key_board.h"

namespace ostrel::engine {

class InputState {
public:
  struct Pointer {
    bool inside = false;
    bool pressed = false;
    std::int64_t position = 0;
  };
  struct Wheel {
    std::int64_t delta = 0;
    bool moved = false;
  };

  // Copies current pointer state to previous and ages keys and buttons.
  void update();

  Pointer pointer;
  Pointer previous_pointer;
  KeyBoard keyboard;
  std::map<std::int32_t, GamePad> gamepads;
  Wheel wheel;
  Wheel previous_wheel;
};

// The input state, made on first use.
InputState& get_input();

} // namespace ostrel::engine
