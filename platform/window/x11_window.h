#pragma once
// A top-level X11 window: the NativeWindow a swap chain draws into, plus the
// translations the window layer needs (map, move, decorations, desktop
// states, title, icon). No policy: the front decides what to ask for.
// Thread rules: made, changed and destroyed on the thread that owns its
// connection; create_vulkan_surface and client_size may be called from any
// thread while the window exists.

#include <cstdint>
#include <string>
#include <vector>

#include <X11/Xlib.h>

#include "platform/window/native_window.h"
#include "platform/window/x11_connection.h"

namespace ostrel::platform {

class X11Window : public NativeWindow {
public:
  // An unmapped window with a client area of width x height at (x, y) of the
  // root window (a placed position asks the window manager to keep it).
  X11Window(X11Connection& connection, const std::string& title, int x, int y, unsigned width, unsigned height,
            bool placed);
  ~X11Window() override;
  X11Window(const X11Window&) = delete;
  X11Window& operator=(const X11Window&) = delete;

  VkResult create_vulkan_surface(VkInstance instance, VkSurfaceKHR* surface) const override;
  void client_size(std::uint32_t& width, std::uint32_t& height) const override;

  X11Connection& connection() const { return connection_; }
  Display* display() const { return connection_.display(); }
  ::Window xid() const { return window_; }
  XIC input_context() const { return ic_; }

  void map();
  void unmap();
  bool mapped() const { return mapped_; }
  void set_title(const std::string& title);
  // Frame and title bar shown by the window manager, or none.
  void set_decorated(bool decorated);
  // A desktop state atom (_NET_WM_STATE_*): the window manager is asked when
  // the window is mapped, the hint is written before it is.
  void set_state(Atom state, bool on);
  bool has_state(Atom state) const;
  // Outer position and client size in root coordinates.
  X11Rect geometry() const;
  void move_resize(const X11Rect& rect);
  // Above its siblings in the stacking order.
  void raise();
  // _NET_WM_ICON entries: width, height, then width x height ARGB pixels, per icon.
  void set_icon(const std::vector<std::uint32_t>& entries);

private:
  void send_state(Atom state, bool on);

  X11Connection& connection_;
  ::Window window_ = 0;
  XIC ic_ = nullptr;
  bool mapped_ = false;
  std::vector<Atom> states_;
};

} // namespace ostrel::platform
