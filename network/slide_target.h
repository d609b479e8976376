#pragma once
// The slide keys a remote command may press. The editor implements the target over its input layer so that a
// press reaches only the editor's own slide window, as a key press followed by its release; a remote never
// injects keys anywhere else.

#include <optional>

#include "network/present_client_interface.h"

namespace ostrel::pres_client {

enum class SlideKey { left, right };

class ISlideTarget {
public:
  virtual ~ISlideTarget() = default;
  // Presses and releases `key` on the editor's slide window; does nothing when that window is gone.
  virtual void press_and_release(SlideKey key) = 0;
};

// The key a command stands for: "slow_Next" the right arrow, "slow_Prev" the left arrow, others none.
std::optional<SlideKey> slide_key_of(const PresentCommand& command);

// Presses the key of every command that has one on `target`, oldest first; returns how many were pressed.
int press_slide_keys(const std::deque<PresentCommand>& commands, ISlideTarget& target);

} // namespace ostrel::pres_client
