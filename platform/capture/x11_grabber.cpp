/*
 * Copies a monitor or a single window of an X11 desktop into an image that the caller keeps
 * between pictures. Each grab finds the target's current area, makes a new image if the size no
 * longer fits, and then has the server fill it, through shared memory where that works and over
 * the connection otherwise. Windows are read from a composite pixmap, monitors from the root
 * window. Xlib requests fail asynchronously, so the code calls sync_error() after them to learn
 * the outcome. The desktop's mutex guards the connection, and images share ownership of the
 * desktop, so they may outlive the grabber.
 */
#include "platform/capture/x11_grabber.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xrandr.h>

namespace ostrel::platform {

namespace {

// A monitor's rectangle is read again after this many pictures, so that a
// changed monitor layout is followed without a round trip per picture.
constexpr unsigned monitor_refresh = 30;

// Looks the monitor up by its RandR name atom among the active ones. An empty result means that
// the monitor is not there now, for instance after it was switched off.
std::optional<DesktopRect> find_monitor(X11Desktop& d, std::uint64_t name) {
  std::optional<DesktopRect> out;
  int count = 0;
  XRRMonitorInfo* monitors = XRRGetMonitors(d.display(), d.root(), True, &count);
  for (int i = 0; monitors && i < count; ++i) {
    if (monitors[i].name == name) {
      out = DesktopRect{monitors[i].x, monitors[i].y, static_cast<unsigned>(monitors[i].width),
                        static_cast<unsigned>(monitors[i].height)};
    }
  }
  if (monitors) {
    XRRFreeMonitors(monitors);
  }
  if (!out && count == 0 && name == 1) { // the whole screen of a server without monitors
    Screen* s = DefaultScreenOfDisplay(d.display());
    out = DesktopRect{0, 0, static_cast<unsigned>(WidthOfScreen(s)), static_cast<unsigned>(HeightOfScreen(s))};
  }
  d.sync_error();
  return out;
}

} // namespace

// Tries shared memory first and falls back to a plain image when any step of that fails, so shm()
// and not `use_shm` tells which kind resulted. It takes no lock itself; grab() constructs it with
// the desktop's mutex held.
X11Image::X11Image(std::shared_ptr<X11Desktop> desktop, Visual* visual, int depth, unsigned width, unsigned height,
                   bool use_shm)
    : desktop_(std::move(desktop)) {
  Display* d = desktop_->display();
  if (use_shm) {
    image_ = XShmCreateImage(d, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &info_, width, height);
    if (image_) {
      info_.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image_->bytes_per_line) * height, IPC_CREAT | 0600);
      if (info_.shmid >= 0) {
        info_.shmaddr = image_->data = static_cast<char*>(shmat(info_.shmid, nullptr, 0));
        // Marked for removal at once: the segment goes when the last user detaches, even after a crash.
        shmctl(info_.shmid, IPC_RMID, nullptr);
        info_.readOnly = False;
        // XShmAttach only sends the request. A refusal, as from a server on another machine that
        // cannot reach the segment, shows up in sync_error().
        if (info_.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(d, &info_) && desktop_->sync_error() == 0) {
          shm_attached_ = true;
          return;
        }
        if (info_.shmaddr != reinterpret_cast<char*>(-1)) {
          shmdt(info_.shmaddr);
        }
      }
      // Cleared before the image is destroyed, because the memory is by now detached or was never
      // mapped.
      image_->data = nullptr;
      XDestroyImage(image_);
      image_ = nullptr;
    }
  }
  // Plain image, filled by XGetSubImage.
  image_ = XCreateImage(d, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr, width, height, 32, 0);
  if (!image_) {
    throw std::runtime_error("Cannot create a capture image");
  }
  // Allocated with calloc because XDestroyImage releases the data with free.
  image_->data = static_cast<char*>(std::calloc(static_cast<std::size_t>(image_->bytes_per_line) * height, 1));
  if (!image_->data) {
    XDestroyImage(image_);
    throw std::bad_alloc();
  }
}

// Locks the mutex for a shared-memory image, so the last reference must not be dropped by a thread
// that already holds it. The server is told to detach, and that request is synchronised, before
// the local mapping goes.
X11Image::~X11Image() {
  if (shm_attached_) {
    std::lock_guard lock(desktop_->mutex());
    XShmDetach(desktop_->display(), &info_);
    desktop_->sync_error();
    shmdt(info_.shmaddr);
    image_->data = nullptr;
  }
  XDestroyImage(image_); // frees a plain image's data
}

X11Grabber::X11Grabber(GrabTarget target) : desktop_(std::make_shared<X11Desktop>()), target_(target) {
  Display* d = desktop_->display();
  std::lock_guard lock(desktop_->mutex());
  use_shm_ = XShmQueryExtension(d) == True;
  if (target_.kind == GrabTarget::Kind::window) {
    int event = 0, error = 0;
    if (!XCompositeQueryExtension(d, &event, &error)) {
      throw std::runtime_error("The X server has no XComposite: windows cannot be captured");
    }
    // Redirection gives the window its own off-screen storage, from which it can be read even
    // where other windows cover it. Automatic mode leaves the server to go on showing it on the
    // screen.
    XCompositeRedirectWindow(d, static_cast<::Window>(target_.id), CompositeRedirectAutomatic);
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, static_cast<::Window>(target_.id), &a) || desktop_->sync_error() != 0) {
      throw std::runtime_error("Window " + std::to_string(target_.id) + " cannot be captured");
    }
    // Taken from the window, as its depth may differ from the screen's and an image must match the
    // depth of what it is read from.
    visual_ = a.visual;
    depth_ = a.depth;
  } else {
    visual_ = DefaultVisual(d, DefaultScreen(d));
    depth_ = DefaultDepth(d, DefaultScreen(d));
  }
}

X11Grabber::~X11Grabber() {
  std::lock_guard lock(desktop_->mutex());
  release_pixmap();
  if (target_.kind == GrabTarget::Kind::window) {
    XCompositeUnredirectWindow(desktop_->display(), static_cast<::Window>(target_.id), CompositeRedirectAutomatic);
    desktop_->sync_error();
  }
}

// Call with the desktop's mutex held. The zero left in pixmap_ makes the next window grab name a
// new pixmap.
void X11Grabber::release_pixmap() {
  if (pixmap_ != 0) {
    XFreePixmap(desktop_->display(), pixmap_);
    desktop_->sync_error();
    pixmap_ = 0;
  }
}

std::optional<DesktopRect> X11Grabber::area() {
  std::lock_guard lock(desktop_->mutex());
  return area_locked();
}

// Call with the mutex held. A monitor's area is cached and looked up when grabs_ is 0, 30, 60 and
// so on, or on every call while no monitor is found. A window is queried each time; it has no area
// while it is unmapped or gone.
std::optional<DesktopRect> X11Grabber::area_locked() {
  if (target_.kind == GrabTarget::Kind::monitor) {
    if (!monitor_ || grabs_ % monitor_refresh == 0) {
      monitor_ = find_monitor(*desktop_, target_.id);
    }
    return monitor_;
  }
  XWindowAttributes a;
  if (!XGetWindowAttributes(desktop_->display(), static_cast<::Window>(target_.id), &a) ||
      desktop_->sync_error() != 0 || a.map_state != IsViewable) {
    return std::nullopt;
  }
  return DesktopRect{0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height)};
}

// Fills the caller's image in place, so the previous picture must no longer be in use. False means
// that there is no new picture this time, and the image may already be replaced or partly
// overwritten; a later call can succeed.
bool X11Grabber::grab(std::shared_ptr<X11Image>& image, unsigned max_width, unsigned max_height) {
  std::unique_lock lock(desktop_->mutex());
  auto where = area_locked();
  // Failed attempts count too, so the monitor is still read again at the usual interval.
  ++grabs_;
  if (!where || where->width == 0 || where->height == 0) {
    return false;
  }
  last_area_ = *where;
  // The limits crop and do not scale: a 1920x1080 area limited to 1280x720 gives its top left
  // 1280x720 pixels, while last_area_ keeps the full size.
  unsigned w = std::min(where->width, max_width);
  unsigned h = std::min(where->height, max_height);
  if (w == 0 || h == 0) {
    return false;
  }
  if (!image || image->width() != w || image->height() != h || image->depth() != depth_) {
    lock.unlock(); // an image released here takes the lock itself
    image.reset();
    lock.lock();
    image = std::make_shared<X11Image>(desktop_, visual_, depth_, w, h, use_shm_);
  }
  Display* d = desktop_->display();
  Drawable source = desktop_->root();
  int x = where->x, y = where->y;
  if (target_.kind == GrabTarget::Kind::window) {
    // The named pixmap keeps the size it had when named: name it again after a resize.
    if (pixmap_ == 0 || pixmap_width_ != where->width || pixmap_height_ != where->height) {
      release_pixmap();
      // The name is requested first and checked by the sync that follows; a window unmapped since
      // the area was read fails here, and pixmap_ is reset so that no invalid id is kept or freed.
      pixmap_ = XCompositeNameWindowPixmap(d, static_cast<::Window>(target_.id));
      if (desktop_->sync_error() != 0) {
        pixmap_ = 0;
        return false;
      }
      pixmap_width_ = where->width;
      pixmap_height_ = where->height;
    }
    source = pixmap_;
    x = y = 0;
  }
  // XShmGetImage takes its width and height from the image itself, which is why the image has to
  // match the cropped size exactly.
  if (image->shm()) {
    XShmGetImage(d, source, image->image(), x, y, AllPlanes);
  } else {
    XGetSubImage(d, source, x, y, w, h, AllPlanes, ZPixmap, image->image(), 0, 0);
  }
  if (desktop_->sync_error() != 0) {
    release_pixmap(); // unmapped or resized in between: named again next time
    return false;
  }
  return true;
}

} // namespace ostrel::platform
