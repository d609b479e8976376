/*
 * Plays the user over a separate X connection and serialises tests that share display-wide state.
 * User either sends synthetic events straight to one window or drives the server's pointer and
 * keyboard through XTest, and syncs after each so the server has handled it on return. Connections
 * are registered with a process-wide error handler that keeps their X errors from ending the
 * program. DisplayLock excludes other holders through a locked file.
 */
#include "support/x11_user.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/extensions/XTest.h>

namespace window_test {

namespace {

// Other tests' windows come and go while this one looks at the desktop: a request about a window that has
// just gone fails, and Xlib's own handler would end the whole test program for it. Errors on our own
// connections are reported and survived; others go to whoever handled them before.
struct ErrorRoute {
  std::mutex mutex;
  std::set<Display*> users;
  XErrorHandler previous = nullptr;
};

ErrorRoute& route() {
  static ErrorRoute r;
  return r;
}

int on_x_error(Display* display, XErrorEvent* error) {
  XErrorHandler previous = nullptr;
  {
    // The lock covers only the lookup. The previous handler runs outside it, since it may never
    // return, as Xlib's own exits the process.
    std::lock_guard lock(route().mutex);
    if (!route().users.contains(display)) {
      previous = route().previous;
    }
  }
  if (previous) {
    return previous(display, error);
  }
  // A window that vanished is expected here and stays silent; other errors are printed but
  // survived.
  if (error->error_code != BadWindow && error->error_code != BadDrawable) {
    char text[256] = {};
    XGetErrorText(display, error->error_code, text, sizeof(text));
    std::fprintf(stderr, "X error (request %d): %s\n", error->request_code, text);
  }
  return 0;
}

} // namespace

User::User() {
  static std::once_flag once;
  // Installed once per process: a second install would save on_x_error as its own predecessor and
  // recurse on foreign connections.
  std::call_once(once, [] { route().previous = XSetErrorHandler(on_x_error); });
  // Many test programs connecting at once can meet a full connection backlog.
  for (int attempt = 0; attempt < 10 && !display_; ++attempt) {
    display_ = XOpenDisplay(nullptr);
    if (!display_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20 * (attempt + 1)));
    }
  }
  if (!display_) {
    throw std::runtime_error("the window tests need a display (DISPLAY)");
  }
  std::lock_guard lock(route().mutex);
  route().users.insert(display_);
}

User::~User() {
  for (unsigned code : remapped_) {
    KeySym none = NoSymbol;
    XChangeKeyboardMapping(display_, static_cast<int>(code), 1, &none, 1);
  }
  // Brings in errors from outstanding requests while this connection is still registered; after
  // the erase they would go to the previous handler.
  XSync(display_, False);
  {
    std::lock_guard lock(route().mutex);
    route().users.erase(display_);
  }
  XCloseDisplay(display_);
}

namespace {

// Fills the fields that key, button and motion events have in common; callers add the rest. The
// point may lie outside the window, and the root coordinates are worked out from it so that both
// pairs agree.
XEvent pointer_event(Display* d, ::Window w, int type, int x, int y, unsigned state) {
  XEvent e{};
  e.xkey.type = type;
  e.xkey.display = d;
  e.xkey.window = w;
  e.xkey.root = DefaultRootWindow(d);
  e.xkey.time = CurrentTime;
  e.xkey.x = x;
  e.xkey.y = y;
  int rx = 0, ry = 0;
  ::Window child = 0;
  XTranslateCoordinates(d, w, e.xkey.root, x, y, &rx, &ry, &child);
  e.xkey.x_root = rx;
  e.xkey.y_root = ry;
  e.xkey.state = state;
  e.xkey.same_screen = True;
  return e;
}

} // namespace

void User::send_key(::Window w, unsigned keycode, bool press, unsigned state) {
  XEvent e = pointer_event(display_, w, press ? KeyPress : KeyRelease, 1, 1, state);
  e.xkey.keycode = keycode;
  // The mask picks the receivers: clients that selected this kind of event on w. With propagation
  // off, it does not travel to parent windows.
  XSendEvent(display_, w, False, press ? KeyPressMask : KeyReleaseMask, &e);
  XSync(display_, False);
}

void User::send_keysym(::Window w, KeySym keysym, bool press, unsigned state) {
  send_key(w, XKeysymToKeycode(display_, keysym), press, state);
}

void User::send_motion(::Window w, int x, int y, unsigned state) {
  // The key, button and motion events share their leading fields.
  XEvent e = pointer_event(display_, w, MotionNotify, x, y, state);
  e.xmotion.is_hint = NotifyNormal;
  XSendEvent(display_, w, False, PointerMotionMask, &e);
  XSync(display_, False);
}

void User::send_button(::Window w, unsigned button, bool press, int x, int y, unsigned state) {
  XEvent e = pointer_event(display_, w, press ? ButtonPress : ButtonRelease, x, y, state);
  e.xbutton.button = button;
  XSendEvent(display_, w, False, press ? ButtonPressMask : ButtonReleaseMask, &e);
  XSync(display_, False);
}

void User::focus(::Window w) {
  XSetInputFocus(display_, w, RevertToPointerRoot, CurrentTime);
  XSync(display_, False);
}

void User::move_to(::Window w, int x, int y) {
  XWarpPointer(display_, None, w, 0, 0, 0, 0, x, y);
  XSync(display_, False);
}

void User::button(unsigned button, bool press) {
  XTestFakeButtonEvent(display_, button, press, CurrentTime);
  XSync(display_, False);
}

void User::key(KeySym keysym, bool press) { keycode(XKeysymToKeycode(display_, keysym), press); }

void User::keycode(unsigned code, bool press) {
  XTestFakeKeyEvent(display_, code, press, CurrentTime);
  XSync(display_, False);
}

unsigned User::map_spare_key(KeySym keysym) {
  int lo = 0, hi = 0, per = 0;
  XDisplayKeycodes(display_, &lo, &hi);
  KeySym* map = XGetKeyboardMapping(display_, static_cast<KeyCode>(lo), hi - lo + 1, &per);
  unsigned found = 0;
  // Searches from the highest code down for one without any keysym. The map holds `per` entries
  // per code: with lo 8 and per 7, code 10 starts at index 14.
  for (int code = hi; code >= lo && !found; --code) {
    bool empty = true;
    for (int k = 0; k < per; ++k) {
      empty = empty && map[(code - lo) * per + k] == NoSymbol;
    }
    if (empty) {
      found = static_cast<unsigned>(code);
    }
  }
  XFree(map);
  if (!found) {
    throw std::runtime_error("no free key code");
  }
  // The same keysym fills the plain and shifted positions, so Shift does not change the character.
  KeySym syms[2] = {keysym, keysym};
  XChangeKeyboardMapping(display_, static_cast<int>(found), 2, syms, 1);
  XSync(display_, False);
  // Remembered so the destructor can clear the mapping, which the whole display shares.
  remapped_.push_back(found);
  return found;
}

void User::request_close(::Window w) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = w;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers to the client that created the window.
  XSendEvent(display_, w, False, NoEventMask, &event);
  XSync(display_, False);
}

std::vector<long> User::property(::Window w, const char* name, Atom* type_out) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<long> out;
  XGetWindowProperty(display_, w, XInternAtom(display_, name, False), 0, 1 << 20, False, AnyPropertyType, &type,
                     &format, &count, &after, &data);
  // A missing property or one of another format gives an empty vector; type_out tells them apart,
  // being None when it is missing.
  if (data && format == 32) {
    // Xlib widens each 32-bit item to a long with its sign: keep the 32 bits.
    const long* values = reinterpret_cast<const long*>(data);
    // Where long has 64 bits, an item of all ones arrives as -1 and is stored as 4294967295.
    for (unsigned long i = 0; i < count; ++i) {
      out.push_back(static_cast<long>(static_cast<unsigned long>(values[i]) & 0xFFFFFFFFul));
    }
  }
  if (data) {
    XFree(data);
  }
  if (type_out) {
    *type_out = type;
  }
  return out;
}

DisplayLock::DisplayLock(const char* resource) {
  const char* display = std::getenv("DISPLAY");
  std::string path = std::string("/tmp/ostrel-window-test-") + resource + "-";
  for (const char* c = display ? display : ""; *c; ++c) {
    // Keeps the display name within one file name: ":1" becomes "_1".
    path += (*c == '/' || *c == ':') ? '_' : *c;
  }
  fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ >= 0) {
    // Waits until the holder lets go. The lock belongs to this open of the file, so a second
    // DisplayLock on the same resource in one thread would wait for itself forever.
    flock(fd_, LOCK_EX);
  }
}

DisplayLock::~DisplayLock() {
  if (fd_ >= 0) {
    // The file is left in place: removing it would let a newcomer lock a fresh file while others
    // still wait on the old one.
    flock(fd_, LOCK_UN);
    close(fd_);
  }
}

} // namespace window_test
