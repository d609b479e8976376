#pragma once
// Pictures of a monitor's rectangle of the root window or of one window's
// own contents, read through MIT-SHM (XGetImage when the server lacks it).
// Windows are redirected off screen (XComposite, automatic), so a covered
// window still gives its own picture. The pointer is never part of it.
// Thread rules: a grabber and its images belong to one connection; make and
// use a grabber on one thread. Images may be released on any thread.

#include <cstdint>
#include <memory>
#include <optional>

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include "platform/input/x11_desktop.h"

namespace ostrel::platform {

struct GrabTarget {
  enum class Kind { monitor, window };
  Kind kind = Kind::monitor;
  std::uint64_t id = 0; // RandR monitor name or window id
};

// One image in the server's pixel layout, 32 bits a pixel.
class X11Image {
public:
  X11Image(std::shared_ptr<X11Desktop> desktop, Visual* visual, int depth, unsigned width, unsigned height,
           bool use_shm);
  ~X11Image();
  X11Image(const X11Image&) = delete;
  X11Image& operator=(const X11Image&) = delete;

  XImage* image() const { return image_; }
  bool shm() const { return shm_attached_; }
  unsigned width() const { return static_cast<unsigned>(image_->width); }
  unsigned height() const { return static_cast<unsigned>(image_->height); }
  int depth() const { return image_->depth; }
  // True when red is the low byte of a pixel (else blue is).
  bool red_first() const { return image_->red_mask == 0xFF; }

private:
  std::shared_ptr<X11Desktop> desktop_;
  XImage* image_ = nullptr;
  XShmSegmentInfo info_{};
  bool shm_attached_ = false;
};

class X11Grabber {
public:
  // Opens a connection of its own; throws std::runtime_error when the
  // target cannot be captured (no display, no such window, no XComposite).
  explicit X11Grabber(GrabTarget target);
  ~X11Grabber();
  X11Grabber(const X11Grabber&) = delete;
  X11Grabber& operator=(const X11Grabber&) = delete;

  // The size of what is captured now; none when the window is gone or
  // unmapped, or the monitor unplugged.
  std::optional<DesktopRect> area();
  // Reads at most `max_width` × `max_height` of the top-left of the target
  // into `image`, which is replaced when its size or depth does not fit.
  // False when no picture could be read now.
  bool grab(std::shared_ptr<X11Image>& image, unsigned max_width, unsigned max_height);
  // The whole size of the target at the last grab.
  DesktopRect last_area() const { return last_area_; }

private:
  void release_pixmap();
  std::optional<DesktopRect> area_locked();

  std::shared_ptr<X11Desktop> desktop_;
  GrabTarget target_;
  bool use_shm_ = false;
  Pixmap pixmap_ = 0;
  unsigned pixmap_width_ = 0;
  unsigned pixmap_height_ = 0;
  Visual* visual_ = nullptr;
  int depth_ = 0;
  std::optional<DesktopRect> monitor_;
  unsigned grabs_ = 0;
  DesktopRect last_area_;
};

} // namespace ostrel::platform
