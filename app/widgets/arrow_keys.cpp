/*
 * Builds a press and a release for one virtual key and passes both to SendInput in a single call,
 * logging only the first shortfall.
 */
#include "app/widgets/arrow_keys.h"

#include <atomic>

#include "base/logger.h"
#include "platform/input/desktop_winuser.h"

namespace ostrel::kelvo::cam_wid {

namespace desktop = platform::desktop;

std::array<desktop::INPUT, 2> arrow_key_events(std::uint16_t virtual_key) {
  std::array<desktop::INPUT, 2> events;
  for (auto& event : events) {
    event.type = desktop::INPUT_KEYBOARD;
    event.ki = desktop::KEYBDINPUT{};
    event.ki.wVk = virtual_key;
  }
  // Both records start as presses; marking only the second as key-up gives the order press,
  // release.
  events[1].ki.dwFlags = desktop::KEYEVENTF_KEYUP;
  return events;
}

void send_arrow_key(std::uint16_t virtual_key) {
  const auto events = arrow_key_events(virtual_key);
  const auto sent =
      desktop::SendInput(static_cast<unsigned>(events.size()), events.data(), static_cast<int>(sizeof(desktop::INPUT)));
  static std::atomic<bool> reported{false};
  // exchange returns the old value, so only the first failing call logs.
  if (sent != events.size() && !reported.exchange(true)) {
    utils::get_logger()->warn("Slide key not sent: {} (repeats not logged)",
                              desktop::format_error_message(desktop::GetLastError()));
  }
}

} // namespace ostrel::kelvo::cam_wid
