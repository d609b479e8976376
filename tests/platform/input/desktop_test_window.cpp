/*
 * Creates and drives a plain X window on its own connection, so the desktop calls see it as
 * another client's window. Changes to the window end with XSync, so the server has handled them
 * before the test goes on. Input events pile up in the connection's queue until pump() moves them
 * into `received_`, which both received() and wait_received() read. The size kept in `width_` and
 * `height_` decides what paint() draws, and expected() gives the same colours without reading the
 * screen.
 */
#include "desktop_test_window.h"

#include <cstring>
#include <stdexcept>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace desktop_test {

TestWindow::TestWindow(const std::string& title, int x, int y, unsigned width, unsigned height, bool map,
                       bool legacy_title)
    : width_(width), height_(height) {
  // A server that many clients reach at once can refuse a few connections.
  for (int attempt = 0; attempt < 10 && !display_; ++attempt) {
    // The pauses grow from 20 ms to 200 ms, so ten failed attempts take about 1.1 seconds before
    // the constructor throws.
    display_ = XOpenDisplay(nullptr);
    if (!display_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20 * (attempt + 1)));
    }
  }
  if (!display_) {
    throw std::runtime_error("no display");
  }
  int screen = DefaultScreen(display_);
  XSetWindowAttributes a{};
  a.background_pixel = BlackPixel(display_, screen);
  // The key and button masks feed pump(); StructureNotifyMask is what lets the constructor see
  // MapNotify below.
  a.event_mask = KeyPressMask | KeyReleaseMask | ButtonPressMask | ButtonReleaseMask | StructureNotifyMask;
  window_ = XCreateWindow(display_, RootWindow(display_, screen), x, y, width, height, 0, CopyFromParent, InputOutput,
                          CopyFromParent, CWBackPixel | CWEventMask, &a);
  if (legacy_title) {
    XStoreName(display_, window_, title.c_str());
  } else {
    Atom net_wm_name = XInternAtom(display_, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(display_, "UTF8_STRING", False);
    // Format 8 means single bytes, so the length is the title's size in bytes, without a
    // terminator.
    XChangeProperty(display_, window_, net_wm_name, utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
  }
  // Keep the asked position even under a window manager.
  XSizeHints hints{};
  hints.flags = USPosition | PPosition;
  hints.x = x;
  hints.y = y;
  XSetWMNormalHints(display_, window_, &hints);
  if (map) {
    XMapRaised(display_, window_);
    XEvent e;
    // Blocks until the server reports the window mapped, passing over other structure events.
    // Without the wait a test could ask for focus on a window that is not yet viewable. Input
    // events stay queued, since the mask does not match them.
    XWindowEvent(display_, window_, StructureNotifyMask, &e);
    while (e.type != MapNotify) {
      XWindowEvent(display_, window_, StructureNotifyMask, &e);
    }
  }
  XSync(display_, False);
}

TestWindow::~TestWindow() {
  destroy();
  XCloseDisplay(display_);
}

// Zeroing the id makes a second call do nothing, so the destructor can run after a test has
// already destroyed the window.
void TestWindow::destroy() {
  if (window_ != 0) {
    XDestroyWindow(display_, window_);
    XSync(display_, False);
    window_ = 0;
  }
}

// The quadrant number `q` is 0 or 1 from left to right, plus 2 in the lower half. For seed 1 at
// the bottom right q is 3, so red is (53 + 213) & 255 = 10, green 107 and blue 204.
Rgba TestWindow::expected(std::uint32_t seed, unsigned x, unsigned y, unsigned width, unsigned height) {
  unsigned q = (x < width / 2 ? 0 : 1) + (y < height / 2 ? 0 : 2);
  auto c = [&](unsigned k) { return static_cast<std::uint8_t>((seed * 53 + q * 71 + k * 97) & 0xFF); };
  return Rgba{c(0), c(1), c(2), 255};
}

void TestWindow::paint(std::uint32_t seed) {
  int screen = DefaultScreen(display_);
  Visual* visual = DefaultVisual(display_, screen);
  // The pixels must come from malloc, because XDestroyImage below releases them together with the
  // image.
  char* data = static_cast<char*>(std::malloc(std::size_t{width_} * height_ * 4));
  XImage* image = XCreateImage(display_, visual, static_cast<unsigned>(DefaultDepth(display_, screen)), ZPixmap, 0,
                               data, width_, height_, 32, 0);
  for (unsigned y = 0; y < height_; ++y) {
    for (unsigned x = 0; x < width_; ++x) {
      Rgba c = expected(seed, x, y, width_, height_);
      // Packs the colour as 0xRRGGBB, which fits a visual whose red, green and blue masks lie in
      // that order.
      XPutPixel(image, static_cast<int>(x), static_cast<int>(y),
                (static_cast<unsigned long>(c.r) << 16) | (static_cast<unsigned long>(c.g) << 8) | c.b);
    }
  }
  GC gc = XCreateGC(display_, window_, 0, nullptr);
  XPutImage(display_, window_, gc, image, 0, 0, 0, 0, width_, height_);
  XFreeGC(display_, gc);
  XDestroyImage(image);
  XSync(display_, False);
}

void TestWindow::raise() {
  XRaiseWindow(display_, window_);
  XSync(display_, False);
}

// The stored size changes with the window so that the next paint() fills the new area; nothing is
// redrawn here.
void TestWindow::resize(unsigned width, unsigned height) {
  width_ = width;
  height_ = height;
  XResizeWindow(display_, window_, width, height);
  XSync(display_, False);
}

void TestWindow::pump() {
  // XPending does not wait, while XNextEvent would block on an empty queue; the check keeps pump()
  // from hanging.
  while (XPending(display_) > 0) {
    XEvent e;
    XNextEvent(display_, &e);
    if (e.type == KeyPress || e.type == KeyRelease) {
      // Index 0 gives the keysym without modifiers. Events of other types, such as structure
      // changes, are taken off the queue and dropped.
      received_.push_back(Received{e.type, XLookupKeysym(&e.xkey, 0), 0, e.xkey.x, e.xkey.y});
    } else if (e.type == ButtonPress || e.type == ButtonRelease) {
      received_.push_back(Received{e.type, 0, e.xbutton.button, e.xbutton.x, e.xbutton.y});
    }
  }
}

// Returns a copy of all input since the window was made; the list is not cleared between calls.
std::vector<Received> TestWindow::received() {
  pump();
  return received_;
}

bool TestWindow::wait_received(const std::function<bool(const std::vector<Received>&)>& done,
                               std::chrono::milliseconds timeout) {
  return eventually(
      [&] {
        pump();
        return done(received_);
      },
      timeout);
}

// The condition is tested before the clock, so it runs at least once even with a zero timeout. The
// steady clock keeps the deadline unaffected by changes to the system time.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

} // namespace desktop_test
