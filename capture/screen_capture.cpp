/*
 * Frames arrive as events: `on_frame` copies each surface into a pooled image and queues it, and
 * `get_frame` takes the oldest out later on the reader's thread. On a regular check the same
 * handler compares the item's size with the last one seen and, after a change, replaces pool and
 * session under `session_mutex_`. Stopping and destruction move both handles out under that lock
 * and close them after it is released. `WinCaptureDX` wraps one such capture behind its own mutex,
 * so the session can be taken away while other threads still ask for frames.
 */
#include "capture/screen_capture.h"

#include <future>

#include "capture/screen_logger.h"

namespace ostrel::screen {

namespace {
constexpr auto pool_format = wgc::DirectXPixelFormat::R8G8B8A8UIntNormalized;
constexpr std::int32_t pool_buffers = 2;
// The content size is compared on every fifth frame only.
constexpr std::uint32_t size_check_period = 5;
} // namespace

// The size comes from the surface and not from the item, so the image fits the pixels even while
// the item is being resized. The image's own row step is handed to the read.
media::ResourcePtr<utils::Image> FrameCopier::copy(const wgc::Direct3D11CaptureFrame& frame,
                                                   media::VideoFramePool& pool) const {
  auto surface = frame.Surface();
  auto desc = surface.Description();
  const utils::ImgSize size{static_cast<std::uint64_t>(desc.Width), static_cast<std::uint64_t>(desc.Height)};
  // A recycled buffer: the read writes every byte of it, so no zero fill is needed.
  auto image = pool.get_frame(utils::ImageMetaData(size, utils::pixel::rgba8, {}));
  surface.Read(image->data.data(), image->meta.step);
  return image;
}

DXCapture2::DXCapture2(const wgc::GraphicsCaptureItem& item) : item_(item) {
  {
    std::lock_guard lock(session_mutex_);
    make_session();
  }
  // The handler holds the shared box and not `this`, so an event that comes late still finds valid
  // memory.
  closed_token_ = item_.Closed([box = closed_](const wgc::GraphicsCaptureItem&) {
    std::function<void()> callback;
    {
      std::lock_guard lock(box->mutex);
      callback = box->callback;
    }
    // Run unlocked: the callback may delete this capture.
    if (callback) {
      callback();
    }
  });
}

// Also used after a stop and after a resize. The frame counter lives in the handler, so it starts
// at 0 with each new session.
void DXCapture2::make_session() {
  auto size = item_.Size();
  pool_ = wgc::Direct3D11CaptureFramePool::CreateFreeThreaded(pool_format, pool_buffers, size);
  session_ = pool_.CreateCaptureSession(item_);
  session_.IsCursorCaptureEnabled(false);
  session_.MinUpdateInterval(frame_interval);
  pool_.FrameArrived([this, counter = std::make_shared<std::uint32_t>(0)](const wgc::Direct3D11CaptureFramePool& p) {
    on_frame(p, *counter);
  });
  auto now = item_.Size();
  last_width_ = now.Width;
  last_height_ = now.Height;
}

DXCapture2::~DXCapture2() {
  item_.Closed(closed_token_);
  // Closing waits for a running handler, and that handler may itself be waiting for
  // `session_mutex_` in `reinitiate_frame_pool`. Closing under the lock would therefore deadlock;
  // instead the handler gets the lock, sees `destroyed_` and returns.
  wgc::GraphicsCaptureSession session;
  wgc::Direct3D11CaptureFramePool pool;
  {
    std::lock_guard lock(session_mutex_);
    destroyed_ = true;
    session = std::move(session_);
    pool = std::move(pool_);
  }
  try {
    if (session) {
      session.Close(); // waits for a frame handler still running
    }
    if (pool) {
      pool.Close();
    }
  } catch (const std::exception& e) {
    get_logger()->error("{}", e.what());
  }
  started_ = false;
  get_logger()->info("DX Capture Session Close");
  std::lock_guard lock(closed_->mutex);
  closed_->callback = nullptr;
}

void DXCapture2::start() {
  {
    std::lock_guard lock(session_mutex_);
    if (!session_) {
      make_session();
    }
    session_.StartCapture();
    started_ = true;
  }
  get_logger()->info("DX Capture Session Start");
}

void DXCapture2::stop() {
  // Moved out and closed unlocked for the same reason as in the destructor; a handler that gets
  // the lock meanwhile finds no session. Images already queued stay readable after the stop.
  wgc::GraphicsCaptureSession session;
  wgc::Direct3D11CaptureFramePool pool;
  {
    std::lock_guard lock(session_mutex_);
    session = std::move(session_);
    pool = std::move(pool_);
    started_ = false;
  }
  if (session) {
    session.Close();
  }
  if (pool) {
    pool.Close();
  }
  get_logger()->info("DX Capture Session Close");
}

media::ResourcePtr<utils::Image> DXCapture2::get_frame() {
  std::lock_guard lock(queue_mutex_);
  if (queue_.empty()) {
    return {};
  }
  auto image = std::move(queue_.front());
  queue_.pop_front();
  return image;
}

void DXCapture2::set_frame_pool(media::VideoFramePool pool) {
  std::lock_guard lock(queue_mutex_);
  image_pool_ = std::move(pool);
}

utils::ImgSize DXCapture2::size() {
  auto s = item_.Size();
  // A negative extent would wrap to a huge unsigned value, so it is clamped to 0 first.
  return utils::ImgSize{static_cast<std::uint64_t>(std::max(s.Width, 0)),
                        static_cast<std::uint64_t>(std::max(s.Height, 0))};
}

void DXCapture2::set_closed_callback(std::function<void()> callback) {
  std::lock_guard lock(closed_->mutex);
  closed_->callback = std::move(callback);
}

void DXCapture2::on_frame(const wgc::Direct3D11CaptureFramePool& pool, std::uint32_t& counter) {
  try {
    auto frame = pool.TryGetNextFrame();
    if (!frame) {
      return; // an event without a frame: nothing to copy
    }
    // The pool handle is copied under the lock and used outside it, so a reader in `get_frame`
    // does not wait for the pixel read. A pool set during the copy serves the next frame.
    media::VideoFramePool images;
    {
      std::lock_guard lock(queue_mutex_);
      images = image_pool_;
    }
    auto image = copier_.copy(frame, images);
    // Gives the buffer back to the frame pool, which has only two, before the queue lock is waited
    // for.
    frame.Close();
    {
      std::lock_guard lock(queue_mutex_);
      // A slow reader loses the oldest images: with three waiting, one is dropped and the new one
      // makes three again.
      while (queue_.size() >= queue_limit) {
        queue_.pop_front();
      }
      queue_.push_back(std::move(image));
    }
    // True for counts 4, 9, 14 and so on. Events without a frame return earlier and are not
    // counted.
    if (counter % size_check_period == size_check_period - 1) {
      auto s = item_.Size();
      if (s.Width != last_width_ || s.Height != last_height_) {
        reinitiate_frame_pool_async();
      }
    }
    ++counter;
  } catch (const std::exception& e) {
    get_logger()->warn("Screen capture frame lost: {}", e.what());
  }
}

void DXCapture2::reinitiate_frame_pool_async() {
  // The old session is closed from its own handler, so it does not wait for
  // itself; running it here is the same as waiting for a task that runs it.
  reinitiate_frame_pool();
}

void DXCapture2::reinitiate_frame_pool() {
  // Held for the whole exchange, so a stop or start from another thread sees either the old pair
  // or the new one.
  std::lock_guard lock(session_mutex_);
  if (destroyed_ || !session_) {
    return; // stopped or going away meanwhile
  }
  auto size = item_.Size();
  if (size.Width <= 0 || size.Height <= 0) {
    return; // nothing to show now; checked again five frames on
  }
  bool started = started_;
  if (started) {
    session_.Close();
  }
  pool_.Close();
  make_session();
  if (started) {
    session_.StartCapture();
  }
  get_logger()->info("Screen Capture Resize");
}

WinCaptureDX::~WinCaptureDX() {
  std::lock_guard lock(mutex_);
  if (session_ && started_) {
    session_->stop();
  }
  session_.reset();
}

utils::ImgSize WinCaptureDX::size() {
  std::lock_guard lock(mutex_);
  return session_ ? session_->size() : utils::ImgSize{0, 0};
}

media::ResourcePtr<utils::Image> WinCaptureDX::get_frame() {
  std::lock_guard lock(mutex_);
  return session_ ? session_->get_frame() : media::ResourcePtr<utils::Image>{};
}

void WinCaptureDX::set_frame_pool(media::VideoFramePool pool) {
  std::lock_guard lock(mutex_);
  if (session_) {
    session_->set_frame_pool(std::move(pool));
  }
}

// The flag is set after the session's start returns, so a start that throws leaves it as it was.
void WinCaptureDX::start() {
  std::lock_guard lock(mutex_);
  if (session_) {
    session_->start();
    started_ = true;
  }
}

void WinCaptureDX::stop() {
  std::lock_guard lock(mutex_);
  if (session_) {
    session_->stop();
    started_ = false;
  }
}

void WinCaptureDX::set_closed_callback(std::function<void()> callback) {
  std::lock_guard lock(mutex_);
  if (session_) {
    session_->set_closed_callback(std::move(callback));
  }
}

void WinCaptureDX::release_session() {
  // Declared outside the locked block, so the session is destroyed after the mutex is released.
  // Its destructor may wait for a frame handler, and callers of `get_frame` or `size` are not held
  // up by that. A second call finds a null pointer and does nothing.
  std::unique_ptr<DXCapture2> session;
  {
    std::lock_guard lock(mutex_);
    session = std::move(session_);
  }
}

} // namespace ostrel::screen
