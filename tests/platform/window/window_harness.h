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

namespace window_test {

using namespace ostrel::platform;

struct Message {
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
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

// A second display connection: the user and the desktop around the program.
class User {
public:
  User();
  ~User();
  Display* display() const { return display_; }
  // Input sent to one window only, so that tests running side by side on the
  // same display (sharing its pointer and focus) cannot take each other's.
  void send_key(::Window w, unsigned keycode, bool press, unsigned state = 0);
  void send_keysym(::Window w, KeySym keysym, bool press, unsigned state = 0);
  void send_motion(::Window w, int x, int y, unsigned state = 0);
  void send_button(::Window w, unsigned button, bool press, int x, int y, unsigned state = 0);
  // Input through the server as a keyboard and mouse make it (XTest): it
  // goes to the focused window and the window under the pointer.
  void focus(::Window w);
  void move_to(::Window w, int x, int y);
  void button(unsigned button, bool press);
  void key(KeySym keysym, bool press);
  void keycode(unsigned code, bool press);
  // A free key code, mapped to `keysym` (restored on destruction).
  unsigned map_spare_key(KeySym keysym);
  void request_close(::Window w);
  std::vector<long> property(::Window w, const char* name, Atom* type = nullptr);

private:
  Display* display_ = nullptr;
  std::vector<unsigned> remapped_;
};

// Held by the tests that use what the whole display shares (the pointer,
// the focus, the clipboard), so that those of this program run one at a
// time even when run side by side; one lock per `resource` and display.
class DisplayLock {
public:
  explicit DisplayLock(const char* resource);
  ~DisplayLock();
  DisplayLock(const DisplayLock&) = delete;
  DisplayLock& operator=(const DisplayLock&) = delete;

private:
  int fd_ = -1;
};

} // namespace window_test
