#pragma once
// What the window tests share: a recording window procedure, a window made
// the way the program makes its windows, a pump, and a second X connection
// that plays the user (XTest input, properties, the window manager's
// requests).

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <X11/Xlib.h>

#include "platform/window/win32_window.h"
#include "platform/window/x11_window.h"
#include "support/x11_user.h"

namespace window_test {

using namespace ostrel::platform;

struct Message {
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
  LONG time = 0; // GetMessageTime while the procedure ran
};

// Messages one window's procedure saw, in order.
struct Recorder {
  std::vector<Message> messages;
  bool close_destroys = false;

  std::vector<Message> of(UINT message) const;
  std::vector<Message> of(std::initializer_list<UINT> kinds) const;
  void clear() { messages.clear(); }
};

LRESULT recording_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

// A registered class and a shown window whose procedure records into `recorder`.
class TestWindow {
public:
  TestWindow(const std::string& title, int x, int y, int width, int height);
  ~TestWindow();
  HWND hwnd() const { return hwnd_; }
  ::Window xid() const { return static_cast<X11Window*>(hwnd_)->xid(); }
  Recorder recorder;

private:
  std::string class_name_;
  HWND hwnd_ = nullptr;
};

// Pumps this thread's queue as the program does (peek, translate, dispatch)
// until `done` holds or two seconds pass; returns `done()`.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(2));
// Pumps until the queue has been empty for a short while.
void pump_idle();

} // namespace window_test
