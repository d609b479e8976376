#pragma once
// What the device tests share: the logger capture, a pump, and
// a second X connection that plays the user by sending events to one window
// only (so that test programs running side by side cannot take each
// other's input).

#include <chrono>
#include <functional>

#include <X11/Xlib.h>

#include "platform/window/native_window.h"
#include "support/log_capture.h"
#include "support/x11_user.h"

namespace device_test {

using test_support::LogCapture;

// Pumps with `poll` until `done` holds or two seconds pass; returns `done()`.
bool pump_until(const std::function<void()>& poll, const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(2));

::Window xid_of(ostrel::platform::HWND hwnd);
// Waits until the window's own connection has every event the server sent it.
void sync_window(ostrel::platform::HWND hwnd);

// The simulated user and the display lock of the window stand-in's tests.
using window_test::DisplayLock;
using window_test::User;

} // namespace device_test
