#pragma once
// One Xlib display connection with the atoms, input method and monitor
// queries the window layer uses. Each thread that owns windows has its own
// connection (its message queue); the clipboard service has another.
// Xlib runs with threads enabled, so other threads may issue requests on a
// connection (a swap chain presenting, a size query) while its owner pumps.

#include <atomic>
#include <functional>
#include <optional>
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

  // True once the link to the server broke, or another link of the process
  // to the same server did (this one may not have noticed yet). A broken
  // link ends only this connection, never the process (Xlib's way, from
  // whichever thread notices it, while the others run on): later calls on it
  // do nothing.
  bool broken() const;

private:
  Display* display_ = nullptr;
  mutable std::atomic<bool> broken_{false};
  bool made_after_loss_ = false;
  XIM im_ = nullptr;
  Atoms atoms_{};
};

// Enables Xlib's thread support once per process, before any connection.
void init_x11_threads();

// The display whose server this process lost, once one of its connections
// found the link broken; empty before.
std::optional<std::string> lost_x11_display();
// `handler` hears of the first lost link (with the display's name), on the
// thread that found it, at once when that was before; empty stops hearing.
// It is called with a lock held that replacing the handler also takes, so
// once this returns the previous handler runs no more. It must not call Xlib.
void on_x11_display_lost(std::function<void(const std::string&)> handler);

} // namespace ostrel::platform
