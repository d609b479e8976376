/*
 * Ages the shared input state: pointer and wheel are copied to their previous values, released
 * keys and buttons are dropped, and the remaining ones stop counting as newly pressed.
 */
#include "engine/input_state.h"

#include <algorithm>

namespace ostrel::engine {

namespace {

template <class Entries> void age(Entries& entries) {
  std::erase_if(entries, [](const auto& entry) { return entry.released; });
  for (auto& entry : entries) {
    entry.went_down = false;
  }
}

} // namespace

void KeyBoard::update() {
  age(keys);
  changed = false;
}

void GamePad::update() { age(buttons); }

void InputState::update() {
  // The current values stay as they are.
  previous_pointer = pointer;
  keyboard.update();
  previous_wheel = wheel;
  for (auto& [id, pad] : gamepads) {
    pad.update();
  }
}

InputState& get_input() {
  static InputState state;
  return state;
}

} // namespace ostrel::engine
