/*
 * Sends Xlib requests about other programs' windows, the focus, the pointer and fake input, and
 * turns X errors, which arrive late and out of band, into return values. The constructor registers
 * its display with a process-wide trap; the error handler stores the first error there, and
 * sync_error collects and clears it after a round trip. Property and tree queries discard the code
 * and answer with what they got, while actions succeed only if it is 0. Nothing here locks mutex_,
 * so threads sharing a desktop must hold mutex() around each call, or one could collect another's
 * error.
 */
#include "platform/input/x11_desktop.h"

#include <chrono>
#include <map>
#include <stdexcept>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "platform/window/x11_connection.h"

namespace ostrel::platform {

namespace {

// Xlib's error handler is one per process; errors on this layer's
// connections are kept for `sync_error`, the rest go to the handler that was
// there before (Xlib's own ends the process, as before).
struct ErrorTrap {
  std::mutex mutex;
  std::map<Display*, int> first_error;
  XErrorHandler previous = nullptr;
};

// First reached inside an X11Desktop constructor, so the trap is complete before a static desktop
// is and outlives it; that desktop's destructor still needs it.
ErrorTrap& trap() {
  static ErrorTrap t;
  return t;
}

int on_error(Display* display, XErrorEvent* event) {
  auto& t = trap();
  {
    std::lock_guard lock(t.mutex);
    // Being in the map is what marks a display as this layer's; a stored 0 means no error yet, and
    // later errors do not replace the first.
    if (auto it = t.first_error.find(display); it != t.first_error.end()) {
      if (it->second == 0) {
        it->second = event->error_code;
      }
      return 0;
    }
  }
  // Called after the lock is released, so the earlier handler never runs while holding the trap's
  // mutex.
  return t.previous ? t.previous(display, event) : 0;
}

void register_display(Display* display) {
  static std::once_flag once;
  // Installing twice would save on_error as its own predecessor, and an error on an unregistered
  // display would then recurse without end.
  std::call_once(once, [] { trap().previous = XSetErrorHandler(on_error); });
  std::lock_guard lock(trap().mutex);
  trap().first_error[display] = 0;
}

void unregister_display(Display* display) {
  std::lock_guard lock(trap().mutex);
  trap().first_error.erase(display);
}

std::string latin1_to_utf8(const unsigned char* text, std::size_t length) {
  std::string out;
  for (std::size_t i = 0; i < length; ++i) {
    unsigned char c = text[i];
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // Two-byte form: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

} // namespace

X11Desktop::X11Desktop() : connection_(std::make_unique<X11Connection>()), display_(connection_->display()) {
  register_display(display_);
  root_ = DefaultRootWindow(display_);
  int event = 0, error = 0, major = 0, minor = 0;
  xtest_ = XTestQueryExtension(display_, &event, &error, &major, &minor);
  // False creates an atom the server does not know yet, so a missing window manager does not leave
  // these as None.
  net_client_list_ = XInternAtom(display_, "_NET_CLIENT_LIST", False);
  net_active_window_ = XInternAtom(display_, "_NET_ACTIVE_WINDOW", False);
  net_wm_name_ = XInternAtom(display_, "_NET_WM_NAME", False);
  net_supporting_wm_check_ = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
  utf8_string_ = XInternAtom(display_, "UTF8_STRING", False);
}

X11Desktop::~X11Desktop() {
  connection_.reset(); // its last requests' errors still come to the trap
  // The pointer serves only as a map key here; it is not dereferenced after the connection is
  // gone.
  unregister_display(display_);
}

X11Desktop& X11Desktop::shared() {
  static X11Desktop desktop;
  return desktop;
}

int X11Desktop::sync_error() {
  // Must come before the lock: on_error runs inside XSync on this thread and takes the same mutex,
  // so holding it here would deadlock.
  XSync(display_, False);
  std::lock_guard lock(trap().mutex);
  int& slot = trap().first_error[display_];
  int code = slot;
  slot = 0;
  return code;
}

std::string X11Desktop::error_text(int code) const {
  char text[256] = {};
  XGetErrorText(display_, code, text, sizeof(text));
  return text;
}

std::optional<std::vector<unsigned long>> X11Desktop::property_longs(::Window w, Atom name, Atom type) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::optional<std::vector<unsigned long>> out;
  // The length counts 32-bit units, so at most 65536 items are read. A missing property or another
  // type or format gives nullopt; a property with no items gives an empty vector.
  if (XGetWindowProperty(display_, w, name, 0, 1 << 16, False, type, &actual, &format, &count, &after, &data) ==
          Success &&
      data && actual == type && format == 32) {
    auto* values = reinterpret_cast<unsigned long*>(data); // format 32 comes as longs
    out.emplace(values, values + count);
  }
  if (data) {
    XFree(data);
  }
  sync_error();
  return out;
}

bool X11Desktop::has_window_manager() {
  auto check = property_longs(root_, net_supporting_wm_check_, XA_WINDOW);
  return check && check->size() == 1 && (*check)[0] != 0;
}

std::vector<::Window> X11Desktop::top_level_windows() {
  std::vector<::Window> out;
  if (has_window_manager()) {
    if (auto list = property_longs(root_, net_client_list_, XA_WINDOW)) {
      out.assign(list->begin(), list->end());
      return out;
    }
  }
  ::Window root = 0, parent = 0;
  ::Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display_, root_, &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes a;
      // A window may vanish after the tree was read; its attributes then fail, it is skipped, and
      // the trap absorbs the error.
      if (XGetWindowAttributes(display_, children[i], &a) && !a.override_redirect && a.c_class == InputOutput) {
        out.push_back(children[i]);
      }
    }
  }
  if (children) {
    XFree(children);
  }
  sync_error();
  return out;
}

bool X11Desktop::exists(::Window w) {
  if (w == 0) {
    return false;
  }
  XWindowAttributes a;
  bool ok = XGetWindowAttributes(display_, w, &a) != 0;
  // sync_error stands first so that the error is consumed even when the attributes call failed.
  return sync_error() == 0 && ok;
}

std::string X11Desktop::title(::Window w) {
  std::string out;
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // The limit is again in 32-bit units, here 262144 bytes of title, while count is in bytes
  // because the format is 8.
  if (XGetWindowProperty(display_, w, net_wm_name_, 0, 1 << 16, False, utf8_string_, &actual, &format, &count, &after,
                         &data) == Success &&
      data && actual == utf8_string_ && format == 8) {
    out.assign(reinterpret_cast<char*>(data), count);
  }
  if (data) {
    XFree(data);
  }
  if (out.empty()) {
    XTextProperty text{};
    if (XGetWMName(display_, w, &text) && text.value) {
      if (text.encoding == XA_STRING) {
        out = latin1_to_utf8(text.value, text.nitems);
      } else if (text.encoding == utf8_string_) {
        out.assign(reinterpret_cast<char*>(text.value), text.nitems);
      } else {
        char** list = nullptr;
        int n = 0;
        // A positive result counts characters that could not be converted and still yields a list;
        // only negative values are failures.
        if (Xutf8TextPropertyToTextList(display_, &text, &list, &n) >= Success && list) {
          for (int i = 0; i < n; ++i) {
            out += list[i];
          }
          XFreeStringList(list);
        }
      }
      XFree(text.value);
    }
  }
  sync_error();
  return out;
}

bool X11Desktop::viewable(::Window w) {
  XWindowAttributes a;
  bool ok = XGetWindowAttributes(display_, w, &a) != 0;
  return sync_error() == 0 && ok && a.map_state == IsViewable;
}

std::optional<DesktopRect> X11Desktop::rect(::Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(display_, w, &a) || sync_error() != 0) {
    return std::nullopt;
  }
  int x = 0, y = 0;
  ::Window child = 0;
  // The attributes' own x and y are relative to the parent, which may be a manager's frame, so the
  // window's origin is translated to the root instead.
  XTranslateCoordinates(display_, w, root_, 0, 0, &x, &y, &child);
  if (sync_error() != 0) {
    return std::nullopt;
  }
  return DesktopRect{x, y, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height)};
}

::Window X11Desktop::top_level_of(::Window w) {
  // Climbs until the parent is the root: focus in a field inside a dialog yields the dialog. None,
  // PointerRoot and the root itself are focus values with no top-level window and give 0.
  while (w != 0 && w != root_ && w != PointerRoot) {
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, w, &root, &parent, &children, &count)) {
      return 0;
    }
    if (children) {
      XFree(children);
    }
    if (parent == root_) {
      return w;
    }
    w = parent;
  }
  return 0;
}

::Window X11Desktop::active_window() {
  if (has_window_manager()) {
    if (auto active = property_longs(root_, net_active_window_, XA_WINDOW); active && !active->empty()) {
      return (*active)[0];
    }
  }
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(display_, &focus, &revert);
  ::Window top = top_level_of(focus);
  sync_error();
  return top;
}

bool X11Desktop::activate(::Window w) {
  // X refuses the focus to a window that is not viewable; one unmapped after this check is still
  // caught by sync_error.
  if (!viewable(w)) {
    return false;
  }
  if (has_window_manager()) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = net_active_window_;
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2; // from a pager: the user's own choice, not focus stealing
    e.xclient.data.l[1] = CurrentTime;
    // Sent to the root with the substructure masks, which is where a manager listens. Success
    // means the request was delivered, not that the manager granted it.
    XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    return sync_error() == 0;
  }
  XRaiseWindow(display_, w);
  XSetInputFocus(display_, w, RevertToPointerRoot, CurrentTime);
  return sync_error() == 0;
}

bool X11Desktop::focus(::Window w) {
  if (!viewable(w)) {
    return false;
  }
  // Goes straight to the server even when a window manager runs, unlike activate.
  XSetInputFocus(display_, w, RevertToPointerRoot, CurrentTime);
  return sync_error() == 0;
}

std::optional<DesktopRect> X11Desktop::pointer() {
  ::Window root = 0, child = 0;
  int x = 0, y = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  // Also false when the pointer is on another screen of the display.
  if (!XQueryPointer(display_, root_, &root, &child, &x, &y, &wx, &wy, &mask) || sync_error() != 0) {
    return std::nullopt;
  }
  return DesktopRect{x, y, 0, 0};
}

bool X11Desktop::warp_pointer(int x, int y) {
  // With the root as destination x and y are absolute; with None they would be offsets from the
  // current position.
  XWarpPointer(display_, None, root_, 0, 0, 0, 0, x, y);
  return sync_error() == 0;
}

bool X11Desktop::fake_button(unsigned button, bool press) {
  if (!xtest_) {
    return false;
  }
  // The last argument is a delay in milliseconds; CurrentTime is 0, so the event is played at
  // once.
  XTestFakeButtonEvent(display_, button, press ? True : False, CurrentTime);
  return sync_error() == 0;
}

bool X11Desktop::fake_key(unsigned long keysym, bool press) {
  if (!xtest_) {
    return false;
  }
  // Finds only the physical key, without modifiers: "a" and "A" usually share one, so the caller
  // must press Shift itself. 0 means no key carries the keysym.
  KeyCode code = XKeysymToKeycode(display_, keysym);
  if (code == 0) {
    return false;
  }
  XTestFakeKeyEvent(display_, code, press ? True : False, CurrentTime);
  return sync_error() == 0;
}

} // namespace ostrel::platform
