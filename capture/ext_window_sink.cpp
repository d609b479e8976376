/*
 * Passes images from the thread that pushes frames to a task that owns a window and draws them.
 * record starts the task, push_frame fills the queue while running_ is set, and run takes out one
 * image per turn. Clearing running_, closing the window or an exception ends the loop, after which
 * record can start a new one.
 */
#include "capture/ext_window_sink.h"

#include <chrono>
#include <new>
#include <thread>

#include "capture/output_window_device.h"
#include "capture/screen_logger.h"
#include "platform/sys/thread_name.h"

namespace ostrel::kelvo {

namespace {
constexpr std::chrono::nanoseconds turn{33'000'000};

std::uint64_t packed(const utils::ImgSize& size) {
  // Both sizes share one atomic value, so a reader can't pair a new width with an old height.
  // 1280x720 is stored as (1280 << 32) | 720; the limits keep a large height out of the width
  // half.
  return (std::min<std::uint64_t>(size.width, 0xffffffffu) << 32) | std::min<std::uint64_t>(size.height, 0xffffffffu);
}
} // namespace

utils::ImgSize ExtWindowSink::shown_size() const {
  const std::uint64_t size = shown_size_.load();
  return {size >> 32, size & 0xffffffffu};
}

ExtWindowSink::ExtWindowSink(std::string_view title, const utils::ImgSize& size) : title_(title), size_(size) {}

ExtWindowSink::~ExtWindowSink() {
  running_ = false;
  // The wait must come before the members go: report_, its mutex and shown_size_ are declared
  // after task_, so they would be destroyed first while the task still uses them.
  if (task_.valid()) {
    task_.wait();
  }
}

void ExtWindowSink::push_frame(media::VideoFrame frame) {
  if (!running_ || !frame.payload) {
    return;
  }
  utils::Image image;
  if (copy_frames_) {
    auto copy = frame.payload.cloned();
    // A failed clone or copy drops this frame and leaves the queue as it was.
    if (!copy || !utils::Image::copy_flipped_to(*frame.payload, *copy)) {
      return;
    }
    image.meta = copy->meta;
    image.data = std::move(copy->data);
  } else {
    image.meta = frame.payload->meta;
    image.data = std::move(frame.payload->data);
  }
  queue_.push(std::move(image));
}

void ExtWindowSink::record() {
  if (running_) {
    return;
  }
  if (task_.valid()) {
    // If running_ were set again before the old loop had seen it cleared, that loop would carry on
    // beside the new one.
    task_.wait();
  }
  running_ = true;
  drawn_ = 0;
  shown_size_ = packed(size_);
  // Title and size are copied into the task, so a later set_size doesn't touch what it reads.
  task_ = std::async(std::launch::async, [this, title = title_, size = size_] { run(title, size); });
}

void ExtWindowSink::run(std::string title, utils::ImgSize size) {
  platform::set_current_thread_name("ext window");
  try {
    auto window = screen::create_window_device(title, size);
    auto writer = window->make_writer();
    auto t = std::chrono::steady_clock::now();
    while (!window->is_closed() && running_) {
      // The window manager or the screen may give another size than asked, and the presenter may resize it.
      if (const utils::ImgSize area = window->size(); area.width > 0 && area.height > 0) {
        shown_size_ = packed(area);
      }
      {
        auto locked = queue_.lock();
        if (!locked->empty()) {
          // Taken out before the draw, so a picture that fails it is gone.
          const utils::Image image = std::move(locked->front());
          locked->pop_front();
          writer->write(image);
          ++drawn_;
        }
      }
      window->poll_events();
      // The turn is measured from the end of the last sleep: 10 ms of work leaves 23 ms to sleep,
      // 40 ms leaves none. Lost time is not caught up.
      std::this_thread::sleep_until(t + turn);
      t = std::chrono::steady_clock::now();
    }
  } catch (const std::exception& e) {
    // The task is over: a failed window must not keep reporting as running,
    // or the next record would be refused. An allocation's own text
    // ("std::bad_alloc") would tell the user nothing.
    const bool memory = dynamic_cast<const std::bad_alloc*>(&e) != nullptr;
    const std::string text = std::string("Presentation Window Ended: ") + (memory ? "Out of memory" : e.what());
    screen::get_logger()->error("{}", text);
    // Copied under the lock and called outside it, so the report may itself call
    // set_failure_report without a deadlock.
    std::function<void(const std::string&)> report;
    {
      std::lock_guard lock(report_mutex_);
      report = report_;
    }
    // An exception leaving here would skip the clearing of running_ below.
    try {
      if (report) {
        report(text);
      }
    } catch (const std::exception& failed) {
      screen::get_logger()->error("Presentation Window Failure Not Shown: {}", failed.what());
    }
  }
  running_ = false;
}

void ExtWindowSink::set_failure_report(std::function<void(const std::string&)> report) {
  std::lock_guard lock(report_mutex_);
  report_ = std::move(report);
}

} // namespace ostrel::kelvo
