/*
 * Finds this process's windows on an X display by title, reads their pixels back, and makes the
 * test pictures that go into them. A test usually polls find_window through eventually until the
 * window is viewable, then passes its id to screenshot and samples points with rgb. The order
 * matters: find_window redirects the window off screen, and screenshot reads the pixmap that this
 * redirection provides.
 */
#include "outputs_test_support.h"

#include <chrono>
#include <cstring>
#include <thread>

#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

namespace outputs_test {

namespace {
// Other test programs on the same display open windows of the same titles ("Presentation Window"): only
// windows of this process count.
bool of_another_process(Display* d, ::Window w) {
  // Asked only if the atom exists: None means no client has named it yet, so no window can carry
  // the property.
  const Atom pid_atom = XInternAtom(d, "_NET_WM_PID", True);
  if (pid_atom == None) {
    return false;
  }
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool other = false;
  if (XGetWindowProperty(d, w, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
      data != nullptr) {
    // Xlib hands format 32 items over as longs, even where long has 64 bits. A window without a
    // usable process id counts as this process's own.
    other = format == 32 && count == 1 && *reinterpret_cast<const long*>(data) != static_cast<long>(getpid());
  }
  if (data != nullptr) {
    XFree(data);
  }
  return other;
}

// Depth-first, parent before children. A matching window that is not viewable does not end the
// search, which goes on below it. Depth 3 at the root reaches three levels down, enough for
// windows a window manager has put inside frames.
std::optional<::Window> search(Display* d, ::Window w, const std::string& title, int depth) {
  char* name = nullptr;
  if (XFetchName(d, w, &name) && name) {
    const bool match = title == name && !of_another_process(d, w);
    XFree(name);
    if (match) {
      XWindowAttributes a{};
      if (XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable) {
        return w;
      }
    }
  }
  if (depth == 0) {
    return std::nullopt;
  }
  ::Window root, parent, *children = nullptr;
  unsigned n = 0;
  std::optional<::Window> found;
  if (XQueryTree(d, w, &root, &parent, &children, &n)) {
    for (unsigned i = 0; i < n && !found; ++i) {
      found = search(d, children[i], title, depth - 1);
    }
    if (children) {
      XFree(children);
    }
  }
  return found;
}
} // namespace

std::optional<::Window> find_window(Display* display, const std::string& title) {
  // Errors of earlier requests arrive here, while the previous handler is still in place.
  XSync(display, False);
  // Windows of the program may go while the tree is walked.
  auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  auto found = search(display, DefaultRootWindow(display), title, 3);
  if (found) {
    // Off-screen storage of its own: tests running side by side on the
    // display may put their windows over it.
    XCompositeRedirectWindow(display, *found, CompositeRedirectAutomatic);
  }
  // X errors come asynchronously, so those of the walk and the redirection must be drawn in before
  // the previous handler returns.
  XSync(display, False);
  XSetErrorHandler(previous);
  return found;
}

utils::Image screenshot(Display* display, ::Window window) {
  XSync(display, False);
  XWindowAttributes a{};
  XGetWindowAttributes(display, window, &a);
  utils::Image out(utils::ImgSize{static_cast<std::uint64_t>(a.width), static_cast<std::uint64_t>(a.height)},
                   utils::pixel::rgba8);
  const Pixmap pixmap = XCompositeNameWindowPixmap(display, window);
  XImage* img = XGetImage(display, pixmap, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  // The image is already a client-side copy, so the pixmap can go before the pixels are read.
  XFreePixmap(display, pixmap);
  if (!img) {
    return out;
  }
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      const unsigned long p = XGetPixel(img, x, y);
      std::uint8_t* o = out.data.data() + y * out.meta.step + 4 * x;
      o[0] = static_cast<std::uint8_t>((p >> 16) & 0xFF);
      o[1] = static_cast<std::uint8_t>((p >> 8) & 0xFF);
      o[2] = static_cast<std::uint8_t>(p & 0xFF);
      o[3] = 255;
    }
  }
  XDestroyImage(img);
  return out;
}

std::array<int, 3> rgb(const utils::Image& rgba, std::uint64_t x, std::uint64_t y) {
  const std::uint8_t* p = rgba.data.data() + y * rgba.meta.step + 4 * x;
  return {p[0], p[1], p[2]};
}

bool eventually(const std::function<bool()>& pred, const std::function<void()>& pump, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (pump) {
      pump();
    }
    if (pred()) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One last look after the deadline, without pumping, so the predicate is asked at least once
  // even with zero seconds.
  return pred();
}

utils::Image solid_picture(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> colour) {
  utils::Image img(utils::ImgSize{w, h}, utils::pixel::rgba8);
  for (std::size_t i = 0; i + 4 <= img.data.size(); i += 4) {
    std::memcpy(img.data.data() + i, colour.data(), 4);
  }
  return img;
}

utils::Image marked_picture(std::uint32_t w, std::uint32_t h) {
  utils::Image img(utils::ImgSize{w, h}, utils::pixel::rgba8);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = img.data.data() + y * img.meta.step + 4 * x;
      // For 64 x 32 the green mark covers x 0 to 15 and y 0 to 7; the rest is red down to row 15
      // and blue from row 16, so a flip shows.
      const bool mark = x < w / 4 && y < h / 4;
      p[0] = mark ? 0 : (y < h / 2 ? 255 : 0);
      p[1] = mark ? 255 : 0;
      p[2] = mark ? 0 : (y < h / 2 ? 0 : 255);
      p[3] = 255;
    }
  }
  return img;
}

} // namespace outputs_test
