#include "platform/window/x11_connection.h"

#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <unistd.h>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/Xrandr.h>

namespace ostrel::platform {

void init_x11_threads() {
  static std::once_flag once;
  std::call_once(once, [] {
    XInitThreads();
    // The built-in input method needs the locale modifiers set; it works in
    // any locale, so an unset LANG still gives UTF-8 characters.
    XSetLocaleModifiers("");
  });
}

namespace {
// Xlib's thread support must be on before the first connection of anyone.
const int threads_enabled = (init_x11_threads(), 0);
} // namespace

void check_x11_display() { X11Connection probe; }

namespace {

// Which display was lost, and who hears of it. Lock: `mutex`. Never destroyed: a link can break while the
// process's static objects are being torn down.
struct Loss {
  std::atomic<bool> any{false}; // a display was lost: the quick test before the lock
  std::mutex mutex;
  std::optional<std::string> display;
  std::function<void(const std::string&)> handler;
};

Loss& loss() {
  static Loss* const kept = new Loss;
  return *kept;
}

// Xlib's own handler prints and ends the process at once, from whichever thread noticed, while the others still run
// and the program's objects are torn down under them; this one only notes the loss, the first time, and returns.
int note_lost_link(Display* display) {
  Loss& l = loss();
  std::lock_guard lock(l.mutex);
  if (!l.display) {
    l.display = DisplayString(display);
    l.any = true;
    if (l.handler) {
      l.handler(*l.display);
    }
  }
  return 0;
}

// Xlib's default exit handler ends the process when the error handler returns; this one lets the connection go
// on, broken, so that its owner ends in order.
void mark_broken(Display*, void* flag) { static_cast<std::atomic<bool>*>(flag)->store(true); }

} // namespace

std::optional<std::string> lost_x11_display() {
  std::lock_guard lock(loss().mutex);
  return loss().display;
}

void on_x11_display_lost(std::function<void(const std::string&)> handler) {
  Loss& l = loss();
  std::lock_guard lock(l.mutex);
  l.handler = std::move(handler);
  if (l.display && l.handler) {
    l.handler(*l.display);
  }
}

X11Connection::X11Connection() : made_after_loss_(loss().any.load()) {
  init_x11_threads();
  // A server that many clients reach at once can refuse a few connections.
  for (int attempt = 0; attempt < 5 && !display_; ++attempt) {
    display_ = XOpenDisplay(nullptr);
    if (!display_ && XDisplayName(nullptr)[0] != '\0') {
      std::this_thread::sleep_for(std::chrono::milliseconds(20 * (attempt + 1)));
    } else if (!display_) {
      break;
    }
  }
  if (!display_) {
    const char* name = XDisplayName(nullptr);
    if (name == nullptr || name[0] == '\0') {
      throw std::runtime_error("Cannot open X display: DISPLAY is not set");
    }
    throw std::runtime_error(std::string("Cannot open X display ") + name + " (DISPLAY): no X server answers there");
  }
  static std::once_flag handler_set;
  std::call_once(handler_set, [] { XSetIOErrorHandler(note_lost_link); });
  XSetIOErrorExitHandler(display_, mark_broken, &broken_);
  // Held keys then repeat as presses only, as key-down messages do.
  Bool supported = False;
  XkbSetDetectableAutoRepeat(display_, True, &supported);

  const char* names[] = {"WM_PROTOCOLS",
                         "WM_DELETE_WINDOW",
                         "_NET_WM_NAME",
                         "_NET_WM_ICON",
                         "_NET_WM_STATE",
                         "_NET_WM_STATE_FULLSCREEN",
                         "_NET_WM_STATE_ABOVE",
                         "_NET_WM_STATE_MAXIMIZED_VERT",
                         "_NET_WM_STATE_MAXIMIZED_HORZ",
                         "_NET_SUPPORTING_WM_CHECK",
                         "_MOTIF_WM_HINTS",
                         "UTF8_STRING",
                         "CLIPBOARD",
                         "TARGETS",
                         "INCR",
                         "_NET_WM_PID"};
  constexpr int count = sizeof(names) / sizeof(names[0]);
  static_assert(count * sizeof(Atom) == sizeof(Atoms));
  Atom values[count];
  XInternAtoms(display_, const_cast<char**>(names), count, False, values);
  Atom* out = &atoms_.wm_protocols;
  for (int i = 0; i < count; ++i) {
    out[i] = values[i];
  }
  im_ = XOpenIM(display_, nullptr, nullptr, nullptr);
}

bool X11Connection::broken() const {
  if (broken_) {
    return true;
  }
  // The server gone, the socket reads its end: noted here, as Xlib would note it, since the request that would
  // find out is refused by Xlib with a line on the terminal.
  char byte = 0;
  if (::recv(ConnectionNumber(display_), &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0) {
    broken_ = true;
    note_lost_link(display_);
    return true;
  }
  // A link made after the loss is to a server that answered since.
  if (made_after_loss_ || !loss().any.load()) {
    return false;
  }
  return lost_x11_display() == std::optional<std::string>(DisplayString(display_));
}

X11Connection::~X11Connection() {
  if (broken()) {
    // Closing the input method and the display sends requests, which Xlib refuses on a dead link with a line on
    // the terminal each. Only the socket is closed; the connection's memory stays reachable, as little as it is,
    // since nothing can free it without those requests.
    static std::mutex mutex;
    static auto* const kept = new std::vector<Display*>;
    std::lock_guard lock(mutex);
    kept->push_back(display_);
    ::close(ConnectionNumber(display_));
    return;
  }
  if (im_) {
    XCloseIM(im_);
  }
  XCloseDisplay(display_);
}
bool X11Connection::has_window_manager() const {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool found = false;
  if (XGetWindowProperty(display_, DefaultRootWindow(display_), atoms_.net_supporting_wm_check, 0, 1, False, XA_WINDOW,
                         &type, &format, &count, &after, &data) == Success &&
      data) {
    found = type == XA_WINDOW && count == 1;
  }
  if (data) {
    XFree(data);
  }
  return found;
}

X11Rect X11Connection::monitor_at(int x, int y) const {
  const int screen = DefaultScreen(display_);
  X11Rect rect{0, 0, static_cast<unsigned>(DisplayWidth(display_, screen)),
               static_cast<unsigned>(DisplayHeight(display_, screen))};
  int event_base = 0, error_base = 0;
  if (!XRRQueryExtension(display_, &event_base, &error_base)) {
    return rect;
  }
  int count = 0;
  XRRMonitorInfo* monitors = XRRGetMonitors(display_, DefaultRootWindow(display_), True, &count);
  for (int i = 0; i < count; ++i) {
    const XRRMonitorInfo& m = monitors[i];
    if (x >= m.x && y >= m.y && x < m.x + m.width && y < m.y + m.height) {
      rect = {m.x, m.y, static_cast<unsigned>(m.width), static_cast<unsigned>(m.height)};
      break;
    }
  }
  if (monitors) {
    XRRFreeMonitors(monitors);
  }
  return rect;
}

} // namespace ostrel::platform
