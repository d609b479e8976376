#pragma once
// The screen-capture interface of the platform (capture items for monitors
// and windows, free-threaded frame pools, capture sessions, frames), with its
// names, over X11 (x11_grabber.h, x11_window_watcher.h). Objects are
// reference types as the platform's are: copies share one object.
// Frames are made on the session's capture thread, one per update interval
// while started, and handed to FrameArrived there; an item's Closed runs on
// the window watcher's thread. A frame's surface is read into memory in the
// pool's pixel format (the platform's staging copy and map in one step).
// Lock: each object's state has its own mutex; handlers run without it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/capture/x11_monitors.h"
#include "platform/input/desktop_winuser.h"
#include "platform/sys/hresult.h"

namespace ostrel::platform::desktop {

// ERROR_INVALID_WINDOW_HANDLE as a result code.
constexpr HRESULT E_INVALID_WINDOW_HANDLE = hresult(0x80070578u);
constexpr HRESULT E_INVALID_MONITOR_HANDLE = hresult(0x80070595u);
constexpr HRESULT RO_E_CLOSED = hresult(0x80000013u);

// A failing result code with its message, as the platform raises it.
class hresult_error : public std::runtime_error {
public:
  hresult_error(HRESULT code, const std::string& message) : std::runtime_error(message), code_(code) {}
  HRESULT code() const { return code_; }
  std::string message() const { return what(); }

private:
  HRESULT code_;
};

struct SizeInt32 {
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  bool operator==(const SizeInt32&) const = default;
};

enum class DirectXPixelFormat : std::int32_t {
  R8G8B8A8UIntNormalized = 28,
  B8G8R8A8UIntNormalized = 87,
};

struct event_token {
  std::int64_t value = 0;
};

class GraphicsCaptureItem {
public:
  struct State;
  GraphicsCaptureItem() = default;

  // Throw hresult_error for a monitor or window that is not there.
  static GraphicsCaptureItem CreateForMonitor(HMONITOR monitor);
  static GraphicsCaptureItem CreateForWindow(HWND window);

  // The current size of what the item shows; a closed window keeps its last.
  SizeInt32 Size() const;
  // Raised once when the window is destroyed (never for a monitor); a
  // window is watched from its first handler on.
  event_token Closed(std::function<void(const GraphicsCaptureItem&)> handler) const;
  void Closed(event_token token) const;

  explicit operator bool() const { return state_ != nullptr; }
  const std::shared_ptr<State>& state() const { return state_; }
  explicit GraphicsCaptureItem(std::shared_ptr<State> state) : state_(std::move(state)) {}

private:
  std::shared_ptr<State> state_;
};

struct Direct3DSurfaceDescription {
  std::int32_t Width = 0;
  std::int32_t Height = 0;
  DirectXPixelFormat Format = DirectXPixelFormat::R8G8B8A8UIntNormalized;
};

class Direct3DSurface {
public:
  struct State;
  Direct3DSurface() = default;
  explicit Direct3DSurface(std::shared_ptr<State> state) : state_(std::move(state)) {}
  Direct3DSurfaceDescription Description() const;
  // Writes Height rows of Width pixels in the described format, rows
  // `row_pitch` bytes apart, top row first; the part of the surface outside
  // the captured content reads as zero.
  void Read(std::uint8_t* destination, std::uint64_t row_pitch) const;
  explicit operator bool() const { return state_ != nullptr; }

private:
  std::shared_ptr<State> state_;
};

class Direct3D11CaptureFrame {
public:
  Direct3D11CaptureFrame() = default;
  explicit Direct3D11CaptureFrame(Direct3DSurface surface, SizeInt32 content, std::chrono::microseconds time)
      : surface_(std::move(surface)), content_(content), time_(time) {}
  Direct3DSurface Surface() const { return surface_; }
  SizeInt32 ContentSize() const { return content_; }
  std::chrono::microseconds SystemRelativeTime() const { return time_; }
  // Gives the frame's buffer back to its pool.
  void Close() { surface_ = {}; }
  explicit operator bool() const { return static_cast<bool>(surface_); }

private:
  Direct3DSurface surface_;
  SizeInt32 content_;
  std::chrono::microseconds time_{0};
};

class GraphicsCaptureSession;

class Direct3D11CaptureFramePool {
public:
  struct State;
  Direct3D11CaptureFramePool() = default;

  // E_INVALIDARG for a format other than the two, fewer than 1 buffer or an
  // empty size.
  static Direct3D11CaptureFramePool CreateFreeThreaded(DirectXPixelFormat format, std::int32_t number_of_buffers,
                                                       SizeInt32 size);
  // The handler runs on the session's capture thread after each new frame.
  event_token FrameArrived(std::function<void(const Direct3D11CaptureFramePool&)> handler) const;
  void FrameArrived(event_token token) const;
  // The oldest waiting frame; an empty frame when none waits.
  Direct3D11CaptureFrame TryGetNextFrame() const;
  GraphicsCaptureSession CreateCaptureSession(const GraphicsCaptureItem& item) const;
  // Frames still held stay readable; no new ones come.
  void Close() const;

  explicit operator bool() const { return state_ != nullptr; }
  const std::shared_ptr<State>& state() const { return state_; }
  explicit Direct3D11CaptureFramePool(std::shared_ptr<State> state) : state_(std::move(state)) {}

private:
  std::shared_ptr<State> state_;
};

class GraphicsCaptureSession {
public:
  struct State;
  GraphicsCaptureSession() = default;
  explicit GraphicsCaptureSession(std::shared_ptr<State> state) : state_(std::move(state)) {}

  // Starts the capture thread; RO_E_CLOSED after Close.
  void StartCapture() const;
  // The pointer is never drawn into frames on this desktop; the setting is
  // kept for what it reads back.
  void IsCursorCaptureEnabled(bool value) const;
  bool IsCursorCaptureEnabled() const;
  // The shortest time between two frames (33 ms unless set).
  void MinUpdateInterval(std::chrono::microseconds value) const;
  std::chrono::microseconds MinUpdateInterval() const;
  // Stops the capture thread and waits for its handler to return, unless
  // called from that handler itself (the thread then ends after it).
  void Close() const;

  explicit operator bool() const { return state_ != nullptr; }

private:
  std::shared_ptr<State> state_;
};

// Rows of 32-bit pixels in the server's order (blue or red in the low byte)
// to R8G8B8A8 or B8G8R8A8 with alpha 255. Exposed for tests.
void convert_pixels(const std::uint8_t* source, std::uint64_t source_pitch, bool source_red_first,
                    std::uint8_t* destination, std::uint64_t destination_pitch, DirectXPixelFormat format,
                    std::uint32_t width, std::uint32_t height);

} // namespace ostrel::platform::desktop
