#pragma once
// One Xlib display connection with the atoms, input method and monitor
// queries the window layer uses. Each thread that owns windows has its own
// connection (its message queue); the clipboard service has another.
// Xlib runs with threads enabled, so other threads may issue requests on a
// connection (a swap chain presenting, a size query) while its owner pumps.

#include <atomic>
#include <string>

#include <X11/Xlib.h>

namespace ostrel::platform {

struct X11Rect {
  int x = 0;
  int y = 0;
  unsigned width = 0;
  unsigned height = 0;
};

// Opens and closes a connection: throws the connection's error when no X display can be opened.
void check_x11_display();

class X11Connection {
public:
  struct Atoms {
    Atom wm_protocols;
    Atom wm_delete_window;
    Atom net_wm_name;
    Atom net_wm_icon;
    Atom net_wm_state;
    Atom net_wm_state_fullscreen;
    Atom net_wm_state_above;
    Atom net_wm_state_maximized_vert;
    Atom net_wm_state_maximized_horz;
    Atom net_supporting_wm_check;
    Atom motif_wm_hints;
    Atom utf8_string;
    Atom clipboard;
    Atom targets;
    Atom incr;
    Atom net_wm_pid;
  };

  // Opens the default display ($DISPLAY); throws std::runtime_error
  // "Cannot open X display ..." naming DISPLAY when there is none.
  X11Connection();
  ~X11Connection();
  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;

  Display* display() const { return display_; }
  const Atoms& atoms() const { return atoms_; }
  // The input method, or null when none could be opened (keys then give
  // characters from their key symbols alone).
  XIM input_method() const { return im_; }

  // True when a window manager that follows the desktop hints runs.
  bool has_window_manager() const;
  // The monitor that contains the point, else the whole screen.
  X11Rect monitor_at(int x, int y) const;

  // A broken link to the server then ends only this connection, not the
  // process (Xlib's way, from whichever thread notices it, while the others
  // run on): later calls on it do nothing and broken() turns true. For a
  // thread whose windows can end on their own; not the main thread's.
  void survive_breaks();
  bool broken() const { return broken_; }

private:
  Display* display_ = nullptr;
  std::atomic<bool> broken_{false};
  XIM im_ = nullptr;
  Atoms atoms_{};
};

// Enables Xlib's thread support once per process, before any connection.
void init_x11_threads();

} // namespace ostrel::platform
