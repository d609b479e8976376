#pragma once
// The desktop seen from X11: a display connection of this layer's own, the
// top-level windows of every program with their titles and rectangles, the
// active window, the pointer and synthetic input (XTest). Requests that fail
// are caught per connection instead of ending the process, and reported as
// the error code of the failed request.
// Thread rules: one connection per thread that waits for its events; the
// shared connection (`shared()`) may be used from any thread, one call at a
// time under `mutex()`.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <X11/Xlib.h>

#include "platform/window/x11_connection.h"

namespace ostrel::platform {

// A rectangle of the desktop (root coordinates).
using DesktopRect = X11Rect;

class X11Desktop {
public:
  // Opens the default display ($DISPLAY); throws std::runtime_error "Cannot
  // open X display <name>" when there is none.
  X11Desktop();
  ~X11Desktop();
  X11Desktop(const X11Desktop&) = delete;
  X11Desktop& operator=(const X11Desktop&) = delete;

  // The process's connection for queries and input, opened on first use.
  static X11Desktop& shared();
  std::mutex& mutex() { return mutex_; }

  Display* display() const { return display_; }
  ::Window root() const { return root_; }

  // Waits for every request so far; the X error code of the first one that
  // failed since the last call (0 when none did), which is then forgotten.
  int sync_error();
  // The server's text of an X error code.
  std::string error_text(int code) const;

  // Top-level windows of every program: the window manager's client list in
  // its order, else the root's children bottom to top (override-redirect
  // pop-ups left out).
  std::vector<::Window> top_level_windows();
  bool exists(::Window w);
  // The title in UTF-8: _NET_WM_NAME, then WM_NAME; empty when it has none.
  std::string title(::Window w);
  // Mapped and all its ancestors mapped.
  bool viewable(::Window w);
  // The window's own area in root coordinates (what is captured of it).
  std::optional<DesktopRect> rect(::Window w);

  bool has_window_manager();
  // The active top-level window: _NET_ACTIVE_WINDOW under a window manager,
  // else the top-level window that holds the input focus; 0 when none.
  ::Window active_window();
  // Raises the window and gives it the focus (through the window manager
  // when one runs); false when the window cannot take it.
  bool activate(::Window w);
  // Gives the window the keyboard focus without raising it.
  bool focus(::Window w);

  std::optional<DesktopRect> pointer();
  bool warp_pointer(int x, int y);
  // XTest; false when the server lacks it or the request failed.
  bool fake_button(unsigned button, bool press);
  bool fake_key(unsigned long keysym, bool press);

private:
  ::Window top_level_of(::Window w);
  std::optional<std::vector<unsigned long>> property_longs(::Window w, Atom name, Atom type);

  std::unique_ptr<X11Connection> connection_;
  Display* display_ = nullptr;
  ::Window root_ = 0;
  std::mutex mutex_;
  bool xtest_ = false;
  Atom net_client_list_ = 0;
  Atom net_active_window_ = 0;
  Atom net_wm_name_ = 0;
  Atom net_supporting_wm_check_ = 0;
  Atom utf8_string_ = 0;
};

} // namespace ostrel::platform
