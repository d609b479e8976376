#pragma once
// Moves frames from the fetch buffer to the frames buffer: audio at once, video through the filter chain and the
// optional flip on three queues in rotation. Frames are numbered when taken and pushed in that order, so parallel
// processing never reorders a stream.
// Locks: the holder's `mutex_` (last frame and numbering), the filter list's reader/writer protocol, and
// `order_mutex_` for the frames waiting for their turn.

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "media/frames_buffer.h"
#include "frames/media_interfaces.h"
#include "media/task_queue2.h"

namespace ostrel::media {

// The last video frame taken, re-emitted when nothing new has arrived.
class LastFrameHolder {
public:
  explicit LastFrameHolder(FramesBuffer* input) : input_(input) {}
  // The next frame for `index` with its take number.
  std::pair<VideoFrame, std::uint64_t> take(unsigned index);

private:
  FramesBuffer* input_;
  VideoFrame last_;
  std::uint64_t taken_ = 0;
  std::mutex mutex_;
};

// The shared filter chain: many readers at once, writers alone.
class FilterList {
public:
  using Filter = IVideoSource::IFilter;
  Filter* add(std::unique_ptr<Filter> filter);
  bool insert(unsigned index, std::unique_ptr<Filter>& filter);
  void remove(const Filter* filter);
  void remove(unsigned index);
  std::vector<Filter*> snapshot();
  void clear();
  void run(utils::Image& image);

private:
  template <typename F>
  auto write(F&& change);

  std::vector<std::unique_ptr<Filter>> filters_;
  std::mutex mutex_;
  std::condition_variable changed_;
  int readers_ = 0;
  bool writing_ = false;
};

class FramesProcessor {
public:
  FramesProcessor(TaskScheduler* scheduler, FramesBuffer* input, FramesBuffer* output);
  ~FramesProcessor();

  void set_inline(bool value) { inline_ = value; }
  void set_flip(int flip) { flip_ = flip; }
  void on_buffer_event(bool video, unsigned index);
  void schedule_video_frame(unsigned index);
  FilterList& filters() { return filters_; }
  // Waits until no processing step is queued or running.
  void wait_idle();

private:
  void process(unsigned index);
  void deliver(std::uint64_t number, std::optional<VideoFrame> frame, unsigned index);

  LastFrameHolder holder_;
  FramesBuffer* input_;
  FramesBuffer* output_;
  FilterList filters_;
  std::atomic<int> flip_{0};
  std::atomic<std::uint32_t> count_{0};
  std::atomic<bool> inline_{false};
  std::unique_ptr<TaskQueue2> queues_[3];
  std::mutex order_mutex_;
  std::uint64_t next_out_ = 0;
  std::map<std::uint64_t, std::pair<std::optional<VideoFrame>, unsigned>> waiting_;
};

} // namespace ostrel::media
