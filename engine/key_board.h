#pragma once
// The keyboard part of the input state.

#include <cstdint>
#include <set>
#include <vector>

namespace ostrel::engine {

class KeyBoard {
public:
  struct key_pair {
    std::int32_t key = 0;
    bool went_down = false; // pressed since the previous tick
    bool released = false;
  };

  // Drops released keys and clears the went-down flags and the changed flag.
  void update();

  bool changed = false;
  std::vector<key_pair> keys;
  bool modifiers_changed = false;
  std::set<std::int32_t> held_codes;
};

} // namespace ostrel::engine
