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

class User {
public:
  User();
  ~User();
  Display *display() const { return display_; }
  void send_key(::Window w, unsigned keycode, bool press);
  void send_keysym(::Window w, KeySym keysym, bool press);
  void send_motion(::Window w, int x, int y);
  void send_button(::Window w, unsigned button, bool press, int x, int y);
  void request_close(::Window w);
  // A free key code, mapped to `keysym` (restored on destruction).
  unsigned map_spare_key(KeySym keysym);
  std::vector<long> property(::Window w, const char *name);

private:
  Display *display_ = nullptr;
  std::vector<unsigned> remapped_;
};

// Held while a test covers the screen (full screen), so that tests which
// play input through the server's pointer never run meanwhile; the same
// lock file as the window stand-in's tests.
class DisplayLock {
public:
  explicit DisplayLock(const char *resource);
  ~DisplayLock();
  DisplayLock(const DisplayLock &) = delete;
  DisplayLock &operator=(const DisplayLock &) = delete;

private:
  int fd_ = -1;
};

} // namespace device_test
