/*
 * Turns a monitor or window into a live stream that a worker fills and a player reads. Playing
 * makes a capture and hands it to the stream; timed passes move its pictures into a ring, and
 * read_frame pops and stamps them one at a time. Worker and reader share the ring under one
 * semaphore, while the current capture has its own mutex. Stopping, closing and destruction take
 * the capture out of the stream; closing also marks the stream ended, after which state changes
 * are refused.
 */
#include "capture/screen_source.h"

#include <stdexcept>

#include "capture/screen_capture.h"
#include "capture/screen_desktop.h"
#include "capture/screen_logger.h"
#include "platform/sys/thread_name.h"

namespace ostrel::screen {

namespace {

std::int64_t now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::unique_ptr<IScreen> require(std::unique_ptr<IScreen> screen) {
  if (!screen) {
    throw std::runtime_error("Screen Window Not Present");
  }
  return screen;
}

} // namespace

// [SECTION] worker

ThreadFrameReceive::ThreadFrameReceive(Receive receive, std::chrono::microseconds period, std::size_t per_pass)
    : receive_(std::move(receive)), period_(period), per_pass_(std::max<std::size_t>(per_pass, 1)) {
  // Started in the body because the worker uses the ring, the semaphore and the stop flag at once,
  // so they must already be built.
  worker_ = std::async(std::launch::async, [this] { run(); });
}

ThreadFrameReceive::~ThreadFrameReceive() {
  try {
    stop();
  } catch (const std::exception& e) {
    get_logger()->error("Screen source worker failed: {}", e.what());
  }
  // The worker has ended by now, so overwritten_ is read without the semaphore.
  if (overwritten_ != 0 || skipped_passes_ != 0) {
    get_logger()->info("Screen source: {} pictures lost unread, {} passes skipped", overwritten_,
                       skipped_passes_.load());
  }
}

void ThreadFrameReceive::stop() {
  {
    std::lock_guard lock(stop_mutex_);
    stop_ = true;
  }
  stop_signal_.notify_all();
  // Waits for the pass in progress and rethrows what ended the worker. The future is invalid
  // afterwards, so a second stop, such as the destructor's, has nothing left to wait for.
  if (worker_.valid()) {
    worker_.get();
  }
}

void ThreadFrameReceive::run() {
  platform::set_current_thread_name("screen source");
  auto deadline = std::chrono::steady_clock::now();
  for (;;) {
    {
      std::unique_lock lock(stop_mutex_);
      if (stop_signal_.wait_until(lock, deadline, [this] { return stop_; })) {
        return;
      }
    }
    semaphore_.acquire();
    try {
      for (std::size_t i = 0; i < per_pass_; ++i) {
        auto picture = receive_();
        if (!picture) {
          break;
        }
        if (ring_.full()) {
          ++overwritten_;
        }
        ring_.push_back(std::move(picture));
      }
    } catch (...) {
      // Without this release a reader in pop would wait forever after the worker failed.
      semaphore_.release();
      throw;
    }
    semaphore_.release();
    // The grid stays where it is; only a hold-up longer than the ring could
    // make up for is skipped.
    deadline += period_;
    // Whole periods by which the next deadline is already past. With a 10 ms period and a deadline
    // 80 ms old this gives 8: 3 are skipped, the deadline moves on 30 ms and 5 periods remain to
    // catch up.
    const auto behind = (std::chrono::steady_clock::now() - deadline) / period_;
    if (behind > static_cast<std::int64_t>(ring_size)) {
      const auto skip = behind - static_cast<std::int64_t>(ring_size);
      skipped_passes_ += static_cast<std::uint64_t>(skip);
      deadline += skip * period_;
    }
  }
}

media::ResourcePtr<utils::Image> ThreadFrameReceive::pop() {
  semaphore_.acquire();
  media::ResourcePtr<utils::Image> entry;
  if (!ring_.empty()) {
    entry = std::move(ring_.front());
    ring_.pop_front();
  }
  semaphore_.release();
  return entry;
}

void ThreadFrameReceive::clear() {
  semaphore_.acquire();
  ring_.clear();
  semaphore_.release();
}

std::uint64_t ThreadFrameReceive::overwritten() {
  semaphore_.acquire();
  const auto n = overwritten_;
  semaphore_.release();
  return n;
}

// [SECTION] stream

VideoSourceStream::VideoSourceStream(std::function<utils::ImgSize()> size, std::function<std::int64_t()> time,
                                     std::uint32_t rate)
    : size_(std::move(size)), time_(std::move(time)), rate_(rate) {
  // Paced to the capture's own frame interval; without repeats a pass takes
  // every picture that waits, so a late pass loses none.
  receiver_ = std::make_unique<ThreadFrameReceive>([this] { return receive(); }, DXCapture2::frame_interval,
                                                   rate_ == 0 ? DXCapture2::queue_limit : 1);
}

// The worker calls receive on this object, so it has to end while the capture and cached picture
// still exist.
VideoSourceStream::~VideoSourceStream() { receiver_.reset(); }

void VideoSourceStream::set_capture(std::shared_ptr<IScreenCapture> capture) {
  {
    std::lock_guard lock(capture_mutex_);
    capture_ = std::move(capture);
  }
  // Cleared after the swap and outside capture_mutex_. A running pass holds the semaphore and
  // takes that mutex in receive, so waiting here with the mutex held could deadlock; clearing
  // first would let another picture of the old capture in.
  receiver_->clear();
}

std::shared_ptr<IScreenCapture> VideoSourceStream::capture() {
  std::lock_guard lock(capture_mutex_);
  return capture_;
}

media::ResourcePtr<utils::Image> VideoSourceStream::grab_image(IScreenCapture& capture) {
  if (rate_ == 0) {
    return capture.get_frame();
  }
  // Fetches once in rate_ + 1 passes and repeats the last picture in between. With rate_ 2 the
  // countdown goes 2, 1, 0: one fetch, two repeats, then the next fetch.
  if (countdown_ == 0) {
    countdown_ = rate_;
    cached_ = capture.get_frame();
  } else {
    --countdown_;
  }
  return cached_.cloned();
}

media::ResourcePtr<utils::Image> VideoSourceStream::receive() {
  auto capture = this->capture();
  if (!capture) {
    return {};
  }
  auto image = grab_image(*capture);
  if (!image || image->meta.size.width == 0 || image->meta.size.height == 0) {
    return {};
  }
  return image;
}

media::StreamReadResult<media::VideoFrame> VideoSourceStream::read_frame() {
  // Status 0 carries a frame, 1 means ended, 2 nothing to read now. The ended flag counts only
  // without a capture.
  if (!capture()) {
    return {ended_ ? 1 : 2, std::nullopt};
  }
  auto entry = receiver_->pop();
  if (!entry) {
    return {2, std::nullopt};
  }
  media::VideoFrame frame;
  // The time of reading, not of capture, in microseconds since the start.
  frame.meta.time_stamp = now_us() - time_();
  frame.meta.format = entry->meta.format;
  frame.payload = std::move(entry);
  return {0, std::move(frame)};
}

// [SECTION] input

bool Iinput::mouse_input(int action, int x, int y, int button) {
  if (action != press) {
    return false;
  }
  const int position[2] = {x, y};
  return screen_.mouse_input(button == static_cast<int>(input::Mouse_Code::right), position);
}

bool Iinput::key_input(int key) { return screen_.keyboard_input(static_cast<input::Key_code>(key)); }

void Iinput::set_response_time(std::chrono::milliseconds time) {
  // A negative time would turn huge in the unsigned cast; -5 ms is passed as 0.
  screen_.set_input_response_time(static_cast<std::uint64_t>(std::max<std::int64_t>(time.count(), 0)));
}

std::chrono::milliseconds Iinput::get_response_time() {
  return std::chrono::milliseconds(screen_.input_response_time());
}

// [SECTION] source

WinSource::WinSource(const Monitor& monitor, unsigned rate) : WinSource(create_monitor_screen(monitor), rate) {}

WinSource::WinSource(const Window_pms& window, unsigned rate) : WinSource(create_window_screen(window), rate) {}

WinSource::WinSource(std::unique_ptr<IScreen> screen, unsigned rate) : screen_(require(std::move(screen))) {
  title_ = screen_->name();
  input_ = std::make_unique<Iinput>(*screen_);
  // Weak and shared holds: a stream that outlives its source answers 0 × 0.
  std::weak_ptr<IScreen> weak = screen_;
  stream_ = std::make_shared<VideoSourceStream>(
      [weak] {
        auto s = weak.lock();
        return s && s->is_open() ? s->size() : utils::ImgSize{0, 0};
      },
      [start = start_time_] { return start->load(); }, rate);
  screen_->set_close_callback([this] { on_close(); });
}

// The callback goes first because it uses this object; input_ goes before screen_ because it
// refers to the screen.
WinSource::~WinSource() {
  screen_->set_close_callback(nullptr); // waits for a close handling in progress
  if (auto capture = stream_->capture()) {
    stream_->set_capture(nullptr);
    capture->stop();
  }
  stream_.reset();
  input_.reset();
  screen_.reset();
}

bool WinSource::set_state(const int& state) {
  std::lock_guard lock(state_mutex_);
  if (closed_) {
    return false;
  }
  // Any request to play makes the capture when there is none, also after a
  // pause requested while stopped.
  if (state == 0 && !stream_->capture()) {
    auto capture = screen_->make_capture();
    if (capture) {
      // Set before readers can see the capture, as their time stamps subtract it. Resuming from a
      // pause keeps both capture and start time.
      start_time_->store(now_us());
      capture->set_frame_pool(stream_->frame_pool());
      capture->start();
      stream_->set_capture(std::move(capture));
    }
  }
  state_ = state;
  if (state == 2) {
    if (auto capture = stream_->capture()) {
      stream_->set_capture(nullptr);
      capture->stop(); // a window's shared capture would go on capturing for nobody
    }
  }
  return true;
}

std::optional<m_inter::Iinput*> WinSource::input_handler() {
  if (closed_) {
    return std::nullopt;
  }
  return input_.get();
}

void WinSource::on_close() {
  if (!closed_) {
    state_ = 2;
    // Set before the capture is taken away, so a reader that finds none already sees the end.
    stream_->set_ended();
    stream_->set_capture(nullptr);
  }
  closed_ = true;
  get_logger()->info("Screen Source Closed: {}", title_);
}

bool WinSource::take_close_notice() { return closed_ && !close_told_.exchange(true); }

// [SECTION] entry points

std::vector<Monitor> list_monitors() { return enumerate_monitors(); }

std::vector<Window_pms> list_windows() { return enumerate_windows(); }

std::shared_ptr<WinSource> create_monitor_source(const Monitor& monitor, unsigned rate) {
  for (const auto& m : enumerate_monitors()) {
    if (m.name == monitor.name) {
      return std::make_shared<WinSource>(m, rate);
    }
  }
  return nullptr;
}

std::shared_ptr<WinSource> create_window_source(const Window_pms& window, unsigned rate) {
  auto windows = enumerate_windows();
  if (window.id != 0) {
    for (const auto& w : windows) {
      if (w.id == window.id) {
        return std::make_shared<WinSource>(w, rate);
      }
    }
  }
  // Reached with id 0 or with an id that is not listed, which the listed window's id then
  // replaces. The first equal title wins.
  for (const auto& w : windows) {
    if (w.name == window.name) {
      // The title alone names the window here, as a saved description does.
      return std::make_shared<WinSource>(Window_pms{w.name, w.size, window.id == 0 ? 0 : w.id}, rate);
    }
  }
  return nullptr;
}

} // namespace ostrel::screen
