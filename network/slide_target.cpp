/*
 * Turns remote commands into slide key presses: names are matched exactly, case included, and a
 * command that matches nothing is skipped without being counted, so the result can be lower than
 * the number of commands.
 */
#include "network/slide_target.h"

namespace ostrel::pres_client {

std::optional<SlideKey> slide_key_of(const PresentCommand& command) {
  if (command.command == "slow_Next") {
    return SlideKey::right;
  }
  if (command.command == "slow_Prev") {
    return SlideKey::left;
  }
  return std::nullopt;
}

int press_slide_keys(const std::deque<PresentCommand>& commands, ISlideTarget& target) {
  int pressed = 0;
  for (const auto& command : commands) {
    if (auto key = slide_key_of(command)) {
      target.press_and_release(*key);
      ++pressed;
    }
  }
  return pressed;
}

} // namespace ostrel::pres_client
