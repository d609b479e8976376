/*
 * Lets tests wait for window events, by polling up to a deadline or by a round trip to the X
 * server. The window helpers cast without a check, so they need a handle that really is an
 * X11Window.
 */
#include "device_test_support.h"

#include <thread>

#include "platform/window/x11_window.h"

namespace device_test {

bool pump_until(const std::function<void()>& poll, const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the clock, so one that already holds succeeds without a poll,
  // even with a limit of zero.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) {
      return false;
    }
    poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

::Window xid_of(ostrel::platform::HWND hwnd) { return static_cast<ostrel::platform::X11Window*>(hwnd)->xid(); }

void sync_window(ostrel::platform::HWND hwnd) {
  // False keeps the received events in the queue for the next poll; True would discard them.
  XSync(static_cast<ostrel::platform::X11Window*>(hwnd)->display(), False);
}

} // namespace device_test
