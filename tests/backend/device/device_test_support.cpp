#include "device_test_support.h"

#include <cstdlib>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <spdlog/sinks/ostream_sink.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/window/x11_window.h"

namespace device_test {

DeviceLogCapture::DeviceLogCapture() : out_(std::make_shared<std::ostringstream>()), previous_(spdlog::get("device")) {
  spdlog::drop("device");
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(*out_);
  sink->set_pattern("%v");
  auto logger = std::make_shared<spdlog::logger>("device", sink);
  logger->set_level(spdlog::level::trace);
  spdlog::register_logger(logger);
}

DeviceLogCapture::~DeviceLogCapture() {
  spdlog::drop("device");
  if (previous_) {
    spdlog::register_logger(previous_);
  }
}

std::vector<std::string> DeviceLogCapture::lines() const {
  std::vector<std::string> out;
  std::istringstream in(out_->str());
  for (std::string line; std::getline(in, line);) {
    out.push_back(line);
  }
  return out;
}

bool pump_until(const std::function<void()> &poll, const std::function<bool()> &done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) {
      return false;
    }
    poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

::Window xid_of(ostrel::platform::HWND hwnd) { return static_cast<ostrel::platform::X11Window *>(hwnd)->xid(); }

void sync_window(ostrel::platform::HWND hwnd) {
  XSync(static_cast<ostrel::platform::X11Window *>(hwnd)->display(), False);
}

User::User() {
  // Many test programs connecting at once can meet a full connection backlog.
  for (int attempt = 0; attempt < 10 && !display_; ++attempt) {
    display_ = XOpenDisplay(nullptr);
    if (!display_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20 * (attempt + 1)));
    }
  }
  if (!display_) {
    throw std::runtime_error("the surface tests need a display (DISPLAY)");
  }
}

User::~User() {
  for (unsigned code : remapped_) {
    KeySym none = NoSymbol;
    XChangeKeyboardMapping(display_, static_cast<int>(code), 1, &none, 1);
  }
  XSync(display_, False);
  XCloseDisplay(display_);
}

namespace {

// The key, button and motion events share their leading fields.
XEvent pointer_event(Display *d, ::Window w, int type, int x, int y) {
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
  e.xkey.same_screen = True;
  return e;
}

} // namespace

void User::send_key(::Window w, unsigned keycode, bool press) {
  XEvent e = pointer_event(display_, w, press ? KeyPress : KeyRelease, 1, 1);
  e.xkey.keycode = keycode;
  XSendEvent(display_, w, False, press ? KeyPressMask : KeyReleaseMask, &e);
  XSync(display_, False);
}

void User::send_keysym(::Window w, KeySym keysym, bool press) {
  send_key(w, XKeysymToKeycode(display_, keysym), press);
}

void User::send_motion(::Window w, int x, int y) {
  XEvent e = pointer_event(display_, w, MotionNotify, x, y);
  e.xmotion.is_hint = NotifyNormal;
  XSendEvent(display_, w, False, PointerMotionMask, &e);
  XSync(display_, False);
}

void User::send_button(::Window w, unsigned button, bool press, int x, int y) {
  XEvent e = pointer_event(display_, w, press ? ButtonPress : ButtonRelease, x, y);
  e.xbutton.button = button;
  XSendEvent(display_, w, False, press ? ButtonPressMask : ButtonReleaseMask, &e);
  XSync(display_, False);
}

void User::request_close(::Window w) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = w;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display_, w, False, NoEventMask, &event);
  XSync(display_, False);
}

unsigned User::map_spare_key(KeySym keysym) {
  int lo = 0, hi = 0, per = 0;
  XDisplayKeycodes(display_, &lo, &hi);
  KeySym *map = XGetKeyboardMapping(display_, static_cast<KeyCode>(lo), hi - lo + 1, &per);
  unsigned found = 0;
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
  KeySym syms[2] = {keysym, keysym};
  XChangeKeyboardMapping(display_, static_cast<int>(found), 2, syms, 1);
  XSync(display_, False);
  remapped_.push_back(found);
  return found;
}

std::vector<long> User::property(::Window w, const char *name) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char *data = nullptr;
  std::vector<long> out;
  XGetWindowProperty(display_, w, XInternAtom(display_, name, False), 0, 1 << 20, False, AnyPropertyType, &type,
                     &format, &count, &after, &data);
  if (data && format == 32) {
    // Xlib widens each 32-bit item to a long with its sign: keep the 32 bits.
    const long *values = reinterpret_cast<const long *>(data);
    for (unsigned long i = 0; i < count; ++i) {
      out.push_back(static_cast<long>(static_cast<unsigned long>(values[i]) & 0xFFFFFFFFul));
    }
  }
  if (data) {
    XFree(data);
  }
  return out;
}

DisplayLock::DisplayLock(const char *resource) {
  const char *display = std::getenv("DISPLAY");
  std::string path = std::string("/tmp/ostrel-window-test-") + resource + "-";
  for (const char *c = display ? display : ""; *c; ++c) {
    path += (*c == '/' || *c == ':') ? '_' : *c;
  }
  fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ >= 0) {
    flock(fd_, LOCK_EX);
  }
}

DisplayLock::~DisplayLock() {
  if (fd_ >= 0) {
    flock(fd_, LOCK_UN);
    close(fd_);
  }
}

} // namespace device_test
