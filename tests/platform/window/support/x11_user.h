#pragma once
// A second X connection that plays the user, and the lock file display tests
// hold while they use what the whole display shares. Shared by every test
// program that opens windows.

#include <vector>

#include <X11/Xlib.h>

namespace window_test {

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
