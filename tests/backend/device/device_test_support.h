#pragma once
// What the device tests share: a capture of the "device" logger, a pump, and
// a second X connection that plays the user by sending events to one window
// only (so that test programs running side by side cannot take each
// other's input).

#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#include <spdlog/spdlog.h>

#include "platform/window/native_window.h"
#include "support/x11_user.h"

namespace device_test {

// Replaces the "device" logger with one that records each message on a line;
// puts the previous logger back on destruction.
class DeviceLogCapture {
public:
  DeviceLogCapture();
  ~DeviceLogCapture();
  std::vector<std::string> lines() const;

private:
  std::shared_ptr<std::ostringstream> out_;
  std::shared_ptr<spdlog::logger> previous_;
};

// Pumps with `poll` until `done` holds or two seconds pass; returns `done()`.
bool pump_until(const std::function<void()> &poll, const std::function<bool()> &done,
                std::chrono::milliseconds limit = std::chrono::seconds(2));

::Window xid_of(ostrel::platform::HWND hwnd);
// Waits until the window's own connection has every event the server sent it.
void sync_window(ostrel::platform::HWND hwnd);

// The simulated user and the display lock of the window stand-in's tests.
using window_test::DisplayLock;
using window_test::User;

} // namespace device_test
