/*
 * Creates and drives one top-level X window over a connection it borrows, which must outlive it.
 * Requests either go straight to the server or, for states such as fullscreen or above, to the
 * window manager. The list of wanted states and the mapped flag work together: before mapping the
 * list is written as a property, afterwards each change is sent as a message. Calls that need
 * their effect processed by the server before returning end in XSync; the others flush or leave
 * the request buffered.
 */
#include "platform/window/x11_window.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#define VK_USE_PLATFORM_XLIB_KHR
#include <vulkan/vulkan.h>

namespace ostrel::platform {

namespace {

constexpr long event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            StructureNotifyMask | FocusChangeMask | ExposureMask;

// The window manager's frame hints (flags, functions, decorations, input mode, status).
struct MotifHints {
  // The fields are longs because Xlib takes format-32 property data as an array of long, so the
  // struct goes out as five items.
  unsigned long flags;
  unsigned long functions;
  unsigned long decorations;
  long input_mode;
  unsigned long status;
};
constexpr unsigned long motif_decorations_flag = 2;

} // namespace

X11Window::X11Window(X11Connection& connection, const std::string& title, int x, int y, unsigned width, unsigned height,
                     bool placed)
    : connection_(connection) {
  Display* d = connection_.display();
  XSetWindowAttributes attributes{};
  attributes.event_mask = event_mask;
  attributes.background_pixel = BlackPixel(d, DefaultScreen(d));
  // X rejects a window of zero width or height, so an empty size becomes 1 pixel.
  window_ = XCreateWindow(d, DefaultRootWindow(d), x, y, std::max(width, 1u), std::max(height, 1u), 0, CopyFromParent,
                          InputOutput, CopyFromParent, CWEventMask | CWBackPixel, &attributes);
  if (!window_) {
    throw std::runtime_error("XCreateWindow failed");
  }
  // With this protocol announced, the close button arrives as a client message; without it a
  // manager may cut the whole connection.
  Atom protocols[] = {connection_.atoms().wm_delete_window};
  XSetWMProtocols(d, window_, protocols, 1);
  XSizeHints* hints = XAllocSizeHints();
  // Static gravity: positions name the client area, not the manager's frame,
  // so a saved placement put back lands where it was.
  hints->flags = (placed ? (USPosition | USSize) : PSize) | PWinGravity;
  hints->win_gravity = StaticGravity;
  hints->x = x;
  hints->y = y;
  hints->width = static_cast<int>(width);
  hints->height = static_cast<int>(height);
  XSetWMNormalHints(d, window_, hints);
  XFree(hints);
  set_title(title);
  // The desktop tells whose window this is, as Windows does for every window.
  const long pid = static_cast<long>(getpid());
  XChangeProperty(d, window_, connection_.atoms().net_wm_pid, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);

  if (XIM im = connection_.input_method()) {
    ic_ = XCreateIC(im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, window_, XNFocusWindow,
                    window_, nullptr);
    if (ic_) {
      long filter = 0;
      XGetICValues(ic_, XNFilterEvents, &filter, nullptr);
      // XSelectInput replaces the mask, so the window's own events are repeated beside those the
      // input method needs.
      XSelectInput(d, window_, event_mask | filter);
      XSetICFocus(ic_);
    }
  }
}

X11Window::~X11Window() {
  // The input context refers to the window, so it goes first.
  if (ic_) {
    XDestroyIC(ic_);
  }
  // Over a broken link each request only makes Xlib complain on the error output; the window went with the server.
  if (!connection_.broken()) {
    XDestroyWindow(display(), window_);
    XSync(display(), False);
  }
}

VkResult X11Window::create_vulkan_surface(VkInstance instance, VkSurfaceKHR* surface) const {
  // An extension function has to be looked up through the instance; the result is null when the
  // instance lacks the surface extension.
  auto create = reinterpret_cast<PFN_vkCreateXlibSurfaceKHR>(vkGetInstanceProcAddr(instance, "vkCreateXlibSurfaceKHR"));
  if (!create) {
    return VK_ERROR_EXTENSION_NOT_PRESENT;
  }
  VkXlibSurfaceCreateInfoKHR info{};
  info.sType = VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR;
  info.dpy = display();
  info.window = window_;
  return create(instance, &info, nullptr, surface);
}

// Asks the server, which costs a round trip; both values stay 0 when the link is broken or the
// query fails.
void X11Window::client_size(std::uint32_t& width, std::uint32_t& height) const {
  ::Window root = 0;
  int x = 0, y = 0;
  unsigned w = 0, h = 0, border = 0, depth = 0;
  width = height = 0;
  if (!connection_.broken() && XGetGeometry(display(), window_, &root, &x, &y, &w, &h, &border, &depth)) {
    width = w;
    height = h;
  }
}

void X11Window::map() {
  XMapRaised(display(), window_);
  XSync(display(), False);
  // Set without waiting for MapNotify; from here on set_state asks the window manager instead of
  // writing the property.
  mapped_ = true;
}

void X11Window::unmap() {
  XUnmapWindow(display(), window_);
  XSync(display(), False);
  mapped_ = false;
}

void X11Window::set_title(const std::string& title) {
  Display* d = display();
  // WM_NAME serves managers that don't read the UTF-8 property set next.
  XStoreName(d, window_, title.c_str());
  XChangeProperty(d, window_, connection_.atoms().net_wm_name, connection_.atoms().utf8_string, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
}

void X11Window::set_decorated(bool decorated) {
  // The flag marks only the decorations field as valid: 1 there asks for the full frame, 0 for
  // none.
  MotifHints hints{motif_decorations_flag, 0, decorated ? 1ul : 0ul, 0, 0};
  const Atom atom = connection_.atoms().motif_wm_hints;
  XChangeProperty(display(), window_, atom, atom, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&hints), 5);
  XFlush(display());
}

// Only a real change causes traffic: turning a state on twice returns early the second time, so
// the list holds no duplicates.
void X11Window::set_state(Atom state, bool on) {
  const bool had = has_state(state);
  if (on && !had) {
    states_.push_back(state);
  } else if (!on && had) {
    states_.erase(std::find(states_.begin(), states_.end(), state));
  } else {
    return;
  }
  if (mapped_) {
    send_state(state, on);
  } else {
    // The whole list replaces the property, since a manager reads it when the window is mapped;
    // removing the last state writes an empty list.
    XChangeProperty(display(), window_, connection_.atoms().net_wm_state, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(states_.data()), static_cast<int>(states_.size()));
  }
}

bool X11Window::has_state(Atom state) const {
  return std::find(states_.begin(), states_.end(), state) != states_.end();
}

void X11Window::send_state(Atom state, bool on) {
  // A mapped window's states belong to the window manager: ask it.
  Display* d = display();
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window_;
  event.xclient.message_type = connection_.atoms().net_wm_state;
  event.xclient.format = 32;
  // 1 adds the state and 0 removes it; l[2] stays 0 because one state changes per message, and
  // l[3] names a normal application as the source.
  event.xclient.data.l[0] = on ? 1 : 0;
  event.xclient.data.l[1] = static_cast<long>(state);
  event.xclient.data.l[3] = 1;
  // Sent to the root window with these masks so that it reaches the window manager, which listens
  // there.
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(d);
}

X11Rect X11Window::geometry() const {
  std::uint32_t w = 0, h = 0;
  client_size(w, h);
  int x = 0, y = 0;
  ::Window child = 0;
  // A manager may put the window inside a frame, making its own x and y relative to that frame.
  // Translating the client's corner gives root coordinates: a frame at (100, 100) with the client
  // at (4, 24) inside yields (104, 124).
  XTranslateCoordinates(display(), window_, DefaultRootWindow(display()), 0, 0, &x, &y, &child);
  return {x, y, w, h};
}

void X11Window::move_resize(const X11Rect& rect) {
  XMoveResizeWindow(display(), window_, rect.x, rect.y, std::max(rect.width, 1u), std::max(rect.height, 1u));
  XSync(display(), False);
}

void X11Window::raise() {
  XRaiseWindow(display(), window_);
  XFlush(display());
}

void X11Window::set_icon(const std::vector<std::uint32_t>& entries) {
  // Format-32 properties travel as longs on the client side.
  std::vector<long> data(entries.begin(), entries.end());
  // The length counts items, not bytes: a 16x16 icon with its width and height is 258.
  XChangeProperty(display(), window_, connection_.atoms().net_wm_icon, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
  XFlush(display());
}

} // namespace ostrel::platform
