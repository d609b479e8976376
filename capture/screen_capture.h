#pragma once
// Capture sessions of monitors and windows: the platform's frames turned into
// top-down packed RGBA images that the program reads at its own pace.
// Threads: frames arrive on the session's capture thread; `get_frame` runs
// on the reader's thread; start, stop and destruction on the caller's.
// Locks: `queue_mutex_` guards the image queue and the image pool;
// `session_mutex_` guards the frame pool and session (taken by start, stop,
// pool re-creation and destruction, never while waiting for the capture thread).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "base/image.h"
#include "capture/screen_interfaces.h"
#include "platform/capture/x11_graphics_capture.h"

namespace ostrel::screen {

namespace wgc = platform::desktop;

// Reads a frame's surface, converted once, into an image of the surface's
// size taken from `pool`.
class FrameCopier {
public:
  media::ResourcePtr<utils::Image> copy(const wgc::Direct3D11CaptureFrame& frame, media::VideoFramePool& pool) const;
};

class DXCapture2 {
public:
  // Throws wgc::hresult_error when the pool or session cannot be made.
  explicit DXCapture2(const wgc::GraphicsCaptureItem& item);
  ~DXCapture2();
  DXCapture2(const DXCapture2&) = delete;
  DXCapture2& operator=(const DXCapture2&) = delete;

  // Starts capturing; after a stop, a new pool and session are made first.
  void start();
  void stop();
  // The oldest queued image, or an empty pointer when none waits.
  media::ResourcePtr<utils::Image> get_frame();
  void set_frame_pool(media::VideoFramePool pool);
  utils::ImgSize size();
  // Called once, on the window watcher's thread, when the item closes.
  void set_closed_callback(std::function<void()> callback);

  static constexpr std::size_t queue_limit = 3;
  // The time between two frames of the session (30 a second).
  static constexpr std::chrono::microseconds frame_interval{33333};

private:
  struct ClosedBox {
    std::mutex mutex;
    std::function<void()> callback;
  };

  void make_session(); // holder of session_mutex_
  void on_frame(const wgc::Direct3D11CaptureFramePool& pool, std::uint32_t& counter);
  void reinitiate_frame_pool();
  void reinitiate_frame_pool_async();

  std::mutex queue_mutex_;
  std::deque<media::ResourcePtr<utils::Image>> queue_;
  media::VideoFramePool image_pool_;
  wgc::GraphicsCaptureItem item_;
  std::mutex session_mutex_;
  wgc::Direct3D11CaptureFramePool pool_;
  wgc::GraphicsCaptureSession session_;
  bool destroyed_ = false;
  FrameCopier copier_;
  std::shared_ptr<ClosedBox> closed_ = std::make_shared<ClosedBox>();
  wgc::event_token closed_token_;
  std::atomic<std::int64_t> last_width_{0};
  std::atomic<std::int64_t> last_height_{0};
  std::atomic<bool> started_{false};
};

// A DXCapture2 as a screen capture; the session can be taken away when the
// window it shows has closed. Lock: `mutex_` guards the session pointer.
class WinCaptureDX : public IScreenCapture {
public:
  explicit WinCaptureDX(std::unique_ptr<DXCapture2> session) : session_(std::move(session)) {}
  ~WinCaptureDX() override;

  utils::ImgSize size() override;
  media::ResourcePtr<utils::Image> get_frame() override;
  void set_frame_pool(media::VideoFramePool pool) override;
  void start() override;
  void stop() override;
  bool is_started() override { return started_; }

  void set_closed_callback(std::function<void()> callback);
  // Deletes the session; from then on the capture answers as an empty one.
  void release_session();

private:
  std::mutex mutex_;
  std::unique_ptr<DXCapture2> session_;
  std::atomic<bool> started_{false};
};

} // namespace ostrel::screen
