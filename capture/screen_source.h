#pragma once
// Monitors and windows as live media sources: one RGBA video stream whose
// worker takes the pictures of the screen's capture at the capture's own
// frame interval into a ring of the five newest, and an input object that
// forwards clicks and keys to the captured window.
// Threads: the stream's worker; the player's thread reads frames; any thread
// changes the state; a window's close handling runs on the watcher thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include <boost/circular_buffer.hpp>

#include "capture/screen_interfaces.h"
#include "frames/lock_buffer.h"
#include "frames/media_interfaces.h"
#include "media/frame_pool.h"

namespace ostrel::screen {

// Runs passes on a worker from construction to `stop`, one per `period` on a
// fixed grid of deadlines: a late worker catches up with passes back to back
// (up to the ring's length) and never shifts the grid. A pass calls `receive`
// until it gives an empty result, at most `per_pass` times, keeping the five
// newest pictures; a full ring loses its oldest, counted. Lock: the ring's
// semaphore.
class ThreadFrameReceive {
public:
  using Receive = std::function<media::ResourcePtr<utils::Image>()>;
  static constexpr std::size_t ring_size = 5;

  ThreadFrameReceive(Receive receive, std::chrono::microseconds period, std::size_t per_pass);
  ~ThreadFrameReceive();
  // Ends the worker and waits for it; its failure is raised here.
  void stop();
  // The oldest entry, taken out of the ring; empty when none.
  media::ResourcePtr<utils::Image> pop();
  // Empties the ring (pictures of a capture that is gone).
  void clear();
  // Pictures pushed out of a full ring unread, and passes left out after
  // the worker was held up for more than the ring's length of periods.
  std::uint64_t overwritten();
  std::uint64_t skipped_passes() const { return skipped_passes_; }

private:
  void run();

  boost::circular_buffer<media::ResourcePtr<utils::Image>> ring_{ring_size};
  std::uint64_t overwritten_ = 0; // holder of the semaphore
  media::Semaphore semaphore_{1};
  Receive receive_;
  std::chrono::microseconds period_;
  std::size_t per_pass_;
  std::atomic<std::uint64_t> skipped_passes_{0};
  std::mutex stop_mutex_;
  std::condition_variable stop_signal_;
  bool stop_ = false;
  std::future<void> worker_;
};

class VideoSourceStream : public media::IVideoStream {
public:
  VideoSourceStream(std::function<utils::ImgSize()> size, std::function<std::int64_t()> time, std::uint32_t rate);
  ~VideoSourceStream() override;

  int get_index() override { return 0; }
  media::StreamReadResult<media::VideoFrame> read_frame() override;
  std::optional<std::int64_t> frame_count() override { return std::nullopt; }
  utils::ImgSize frame_size() override { return size_(); }
  std::optional<std::int64_t> duration() override { return std::nullopt; }
  std::optional<media::FrameRate> frame_rate() override { return std::nullopt; }

  // Replaced by the source's state changes and close handling (any thread);
  // the pictures of the capture replaced are dropped unread.
  void set_capture(std::shared_ptr<IScreenCapture> capture);
  std::shared_ptr<IScreenCapture> capture();
  // The pool every delivered picture comes from; a capture makes its
  // pictures in it (set before the capture starts).
  media::VideoFramePool frame_pool() { return pool_; }
  // Pictures lost unread because the reader fell more than the ring behind.
  std::uint64_t overwritten() { return receiver_->overwritten(); }
  // The source is gone for good (its window closed): from now on the stream reads as ended, as a clip's
  // does at its end, so its player stops. Any thread.
  void set_ended() { ended_ = true; }

private:
  media::ResourcePtr<utils::Image> receive();
  media::ResourcePtr<utils::Image> grab_image(IScreenCapture& capture);

  std::function<utils::ImgSize()> size_;
  std::function<std::int64_t()> time_;
  std::uint32_t rate_;
  std::uint32_t countdown_ = 0;             // worker only
  media::ResourcePtr<utils::Image> cached_; // worker only
  std::mutex capture_mutex_;
  std::shared_ptr<IScreenCapture> capture_;
  media::VideoFramePool pool_;
  std::unique_ptr<ThreadFrameReceive> receiver_;
  std::atomic<bool> ended_{false};
};

// Forwards a source's input to its screen, which it does not own.
class Iinput : public m_inter::Iinput {
public:
  static constexpr int press = 1;
  explicit Iinput(IScreen& screen) : screen_(screen) {}
  // A press becomes a click at (x, y) of the window; button 1 is the right
  // button, any other the left. Other actions are not forwarded.
  bool mouse_input(int action, int x, int y, int button) override;
  bool key_input(int key) override;
  void set_response_time(std::chrono::milliseconds time) override;
  std::chrono::milliseconds get_response_time() override;

private:
  IScreen& screen_;
};

class WinSource : public m_inter::IMediaSource {
public:
  // std::runtime_error "Screen Window Not Present" when the screen cannot be made.
  WinSource(const Monitor& monitor, unsigned rate);
  WinSource(const Window_pms& window, unsigned rate);
  WinSource(std::unique_ptr<IScreen> screen, unsigned rate);
  ~WinSource() override;

  int video_stream_count() override { return 1; }
  int audio_stream_count() override { return 0; }
  std::optional<media::VideoFrame> read_video_frame() override { return std::nullopt; }
  std::optional<media::AudioFrame> read_audio_frame() override { return std::nullopt; }
  std::set<int> get_source_types() override { return {media::live_source}; }
  bool set_state(const int& state) override;
  int get_state() override { return state_; }
  std::shared_ptr<media::IVideoStream> get_video_stream(unsigned) override { return stream_; }
  std::shared_ptr<media::IAudioStream> get_audio_stream(unsigned) override { return nullptr; }
  std::optional<m_inter::Iinput*> input_handler() override;
  std::optional<m_inter::Iinput*> get_input() override { return input_handler(); }

  // Whether what it captured has closed (a window's source only ever does).
  bool closed() const { return closed_; }
  // The name of what it captures, for the presenter ("" when the screen has none).
  const std::string& title() const { return title_; }
  // True once, the first time it is asked after the close: whoever asks tells the presenter. Any thread.
  bool take_close_notice();

private:
  void on_close();

  std::shared_ptr<IScreen> screen_;
  std::unique_ptr<Iinput> input_;
  std::shared_ptr<VideoSourceStream> stream_;
  std::atomic<int> state_{2};
  std::shared_ptr<std::atomic<std::int64_t>> start_time_ = std::make_shared<std::atomic<std::int64_t>>(0);
  std::atomic<bool> closed_{false};
  std::atomic<bool> close_told_{false};
  std::string title_;
  std::mutex state_mutex_; // one state change at a time
};

std::vector<Monitor> list_monitors();
std::vector<Window_pms> list_windows();
// Empty when no monitor (window) of the record is listed now; the source's
// construction errors reach the caller. A window record is matched by its id
// when it has one that is listed, else by its whole title.
std::shared_ptr<WinSource> create_monitor_source(const Monitor& monitor, unsigned rate);
std::shared_ptr<WinSource> create_window_source(const Window_pms& window, unsigned rate);

} // namespace ostrel::screen
