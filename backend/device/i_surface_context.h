#pragma once
// A desktop surface the renderer draws into: input fan-out, close and resize
// callbacks, full-screen switching, and what a swap chain is made from.
//
// Thread rules: single-threaded; created, used and destroyed on the thread
// that pumps its window (poll_events). Callbacks run there.

#include <cstdint>
#include <functional>

#include "backend/device/surface_input_callbacks.h"
#include "platform/window/native_window.h"

namespace ostrel::backend {

// A client size in pixels.
struct SurfaceSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const SurfaceSize &) const = default;
};

using SurfaceResizeCallback = std::function<void(const SurfaceSize &)>;

class ISurfaceContext {
public:
  virtual ~ISurfaceContext() = default;

  // Asks the window to close (calls the close callback); marks the surface closed.
  virtual void close() = 0;
  // 1 once close() was called, else 0.
  virtual std::uint32_t is_closed() const = 0;
  // Appends a copy of `callbacks`.
  virtual void append_input_callbacks(const SurfaceInputcallbacks &callbacks) = 0;
  // Appends a copy of `callbacks`; returns its index.
  virtual std::uint32_t add_input_callbacks(const SurfaceInputcallbacks &callbacks) = 0;
  // Erases the record at `index`; later records move down by one. Throws
  // std::out_of_range for an index past the end.
  virtual void remove_input_callbacks(std::uint32_t index) = 0;
  virtual void set_resize_callback(SurfaceResizeCallback callback) = 0;
  // Called on a close request (the window's close button, close()); its
  // result is not used.
  virtual void set_close_callback(std::function<bool()> callback) = 0;
  // The window's client size; 0 x 0 without native window.
  virtual SurfaceSize client_size() const = 0;
  virtual void set_fullscreen(bool on) = 0;
  virtual bool is_fullscreen() const = 0;
  // Without frame and on top, keeping size and place.
  virtual void set_borderless(bool on) = 0;
  // Same answer as is_fullscreen().
  virtual bool is_borderless() const = 0;
  // Logs and calls the resize callback; the window is not changed.
  virtual void notify_resize(const SurfaceSize &size) = 0;
  // The native window a swap chain presents to; null when the window could
  // not be created (a swap chain for it then fails).
  virtual platform::HWND native_window() const = 0;
};

} // namespace ostrel::backend
