#pragma once
// The presentation window's video sink: while it runs, a task of its own owns
// an output window and draws at most one queued image every 33 ms; frames
// pushed faster replace the oldest of the three queued.
//
// A window that fails (its device out of memory or lost, a draw refused)
// ends the task only: the reason is logged and handed to the failure report.
//
// Lock: the queue's single-count semaphore (LockBuffer) guards the queue; it
// is held while one image is appended, or drawn and dropped. The running flag
// is atomic: the caller's thread and the destructor write it, the task and
// push_frame read it. `report_mutex_` guards the failure report.
#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <boost/circular_buffer.hpp>

#include "base/image.h"
#include "frames/lock_buffer.h"
#include "frames/media_interfaces.h"

namespace ostrel::kelvo {

using ImageQueue = media::LockBuffer<boost::circular_buffer<utils::Image>>;

class ExtWindowSink : public media::IVideoSink {
public:
  ExtWindowSink(std::string_view title, const utils::ImgSize& size);
  // Stops the task and waits for it (the window closes within one turn).
  ~ExtWindowSink() override;
  ExtWindowSink(const ExtWindowSink&) = delete;
  ExtWindowSink& operator=(const ExtWindowSink&) = delete;

  bool is_playing() override { return running_; }
  bool is_paused() override { return false; }
  bool is_stopped() override { return !running_; }
  // The copy-frames flag: on, a pushed frame is copied upside down; off, its
  // image is taken over as it is.
  void set_flip_vertical(bool copy) override { copy_frames_ = copy; }
  void set_copy_frames(bool copy) { copy_frames_ = copy; }
  // Queues the frame's image while running; dropped otherwise. Rendering
  // thread.
  void push_frame(media::VideoFrame frame) override;

  // Opens the window and starts its task, once; waits first for a task that
  // is still ending.
  void record();
  // The size the next record opens the window at; caller's thread.
  void set_size(const utils::ImgSize& size) { size_ = size; }
  const utils::ImgSize& size() const { return size_; }
  // The window's drawing area as its task last saw it (the asked size until
  // the window is open); any thread.
  utils::ImgSize shown_size() const;
  // Clears the running flag; the task leaves on its next turn.
  void stop() { running_ = false; }
  // Called on the task's thread with the text logged when a failure ends the
  // window ("Presentation Window Ended: ...").
  void set_failure_report(std::function<void(const std::string&)> report);

  // Images waiting to be drawn (tests).
  std::size_t queued() { return queue_.size(); }
  // Images the task has drawn since the last record (tests).
  std::uint64_t drawn() const { return drawn_; }

private:
  void run(std::string title, utils::ImgSize size);

  std::string title_;
  utils::ImgSize size_;
  std::atomic<bool> running_{false};
  std::atomic<bool> copy_frames_{true};
  ImageQueue queue_{3};
  std::future<void> task_;
  std::atomic<std::uint64_t> drawn_{0};
  // Width in the high half, height in the low.
  std::atomic<std::uint64_t> shown_size_{0};
  std::mutex report_mutex_;
  std::function<void(const std::string&)> report_;
};

} // namespace ostrel::kelvo
