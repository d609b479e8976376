/*
 * Passes frames from an input buffer to an output buffer, running video through a changeable
 * filter chain on the way. An input event moves audio across at once on the pushing thread, while
 * video becomes a task on one of three queues. Each task takes a frame with a sequence number,
 * filters and perhaps flips it, then delivers it; tasks may finish in any order, and the numbers
 * restore the sequence at the output.
 */
#include "media/frames_processor.h"

namespace ostrel::media {

namespace {
VideoFrame copy_of(const VideoFrame& frame) {
  VideoFrame copy;
  copy.meta = frame.meta;
  copy.payload = frame.payload.cloned();
  return copy;
}
} // namespace

// The mutex covers both pop and numbering, so numbers follow pop order. With two frames waiting
// and three calls, the first moves its frame out, the second keeps its frame in `last_` and
// returns a copy, and the third finds nothing and repeats that copy. Filters thus never alter the
// kept frame.
std::pair<VideoFrame, std::uint64_t> LastFrameHolder::take(unsigned index) {
  std::lock_guard lock(mutex_);
  const std::size_t count = input_->video_frame_count(index);
  VideoFrame result;
  if (count == 0) {
    result = copy_of(last_);
  } else if (auto frame = input_->pop_video_frame(index)) {
    if (count == 1) {
      last_ = std::move(*frame);
      result = copy_of(last_);
    } else {
      result = std::move(*frame);
    }
  } else {
    // The ring was emptied between the count and the pop, so the kept frame is repeated here too.
    result = copy_of(last_);
  }
  return {std::move(result), taken_++};
}

// Raising `writing_` before waiting for readers holds new runs back, so a steady stream of them
// cannot starve the change. `done` is destroyed before `lock`, so the flag drops under the mutex
// even if `change` throws. A filter must not edit its own list from process: the write would wait
// for that very run.
template <typename F>
auto FilterList::write(F&& change) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !writing_; });
  writing_ = true;
  changed_.wait(lock, [this] { return readers_ == 0; });
  struct Done {
    FilterList* list;
    ~Done() {
      list->writing_ = false;
      list->changed_.notify_all();
    }
  } done{this};
  return change();
}

FilterList::Filter* FilterList::add(std::unique_ptr<Filter> filter) {
  return write([&] {
    filters_.push_back(std::move(filter));
    return filters_.back().get();
  });
}

// Only positions of existing filters are accepted: with two filters, index 2 returns false and the
// caller still owns `filter`.
bool FilterList::insert(unsigned index, std::unique_ptr<Filter>& filter) {
  return write([&] {
    if (index >= filters_.size()) {
      return false;
    }
    filters_.insert(filters_.begin() + index, std::move(filter));
    return true;
  });
}

void FilterList::remove(const Filter* filter) {
  write([&] { std::erase_if(filters_, [filter](const auto& f) { return f.get() == filter; }); });
}

void FilterList::remove(unsigned index) {
  write([&] {
    if (index < filters_.size()) {
      filters_.erase(filters_.begin() + index);
    }
  });
}

void FilterList::clear() {
  write([&] { filters_.clear(); });
}

// The pointers are not protected by a reader count, so they hold only until their filter is
// removed.
std::vector<FilterList::Filter*> FilterList::snapshot() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return !writing_; });
  std::vector<Filter*> out;
  for (auto& f : filters_) {
    out.push_back(f.get());
  }
  return out;
}

// Filters run without the mutex, so several images can pass through the same filter at once. The
// raw pointers stay valid because writers wait for `readers_` to reach 0, and Leave lowers it even
// when a filter throws.
void FilterList::run(utils::Image& image) {
  std::vector<Filter*> chain;
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !writing_; });
    ++readers_;
    for (auto& f : filters_) {
      chain.push_back(f.get());
    }
  }
  struct Leave {
    FilterList* list;
    ~Leave() {
      std::lock_guard lock(list->mutex_);
      if (--list->readers_ == 0) {
        list->changed_.notify_all();
      }
    }
  } leave{this};
  for (Filter* f : chain) {
    f->process(image);
  }
}

FramesProcessor::FramesProcessor(TaskScheduler* scheduler, FramesBuffer* input, FramesBuffer* output)
    : holder_(input), input_(input), output_(output) {
  for (auto& q : queues_) {
    q = std::make_unique<TaskQueue2>(scheduler, 5);
  }
  // Set last, since an event may arrive at once and needs the queues.
  input_->set_event_callback([this](bool video, unsigned index) { on_buffer_event(video, index); });
}

FramesProcessor::~FramesProcessor() {
  // Detaching comes first so later pushes post no more work; the wait then lets queued tasks,
  // which hold a raw `this`, finish before the members go.
  input_->set_event_callback(nullptr);
  wait_idle();
}

void FramesProcessor::wait_idle() {
  for (auto& q : queues_) {
    q->wait_idle();
  }
}

void FramesProcessor::on_buffer_event(bool video, unsigned index) {
  if (!video) {
    if (auto frame = input_->pop_audio_frame(index)) {
      output_->push_audio_frame(std::move(*frame), index);
    }
    return;
  }
  schedule_video_frame(index);
}

void FramesProcessor::schedule_video_frame(unsigned index) {
  if (inline_) {
    process(index);
    return;
  }
  const std::uint32_t n = count_++;
  queues_[n % 3]->post([this, index] { process(index); });
}

void FramesProcessor::process(unsigned index) {
  // Outside the try on purpose: if take throws, no number was used up, so deliver is owed nothing.
  auto [frame, number] = holder_.take(index);
  std::optional<VideoFrame> done;
  try {
    if (frame.payload) {
      filters_.run(*frame.payload);
      // Flipping needs a separate destination, and the clone supplies one of the same layout; a
      // payload without a clone function passes unflipped.
      if (flip_ != 0 && frame.payload.clone) {
        ResourcePtr<utils::Image> flipped = frame.payload.cloned();
        utils::Image::copy_flipped_to(*frame.payload, *flipped);
        frame.payload = std::move(flipped);
      }
    }
    done = std::move(frame);
  } catch (...) {
    // The frame is lost, but its turn must pass or the stream would stall.
    deliver(number, std::nullopt, index);
    throw;
  }
  deliver(number, std::move(done), index);
}

// Every number must arrive exactly once. With `next_out_` at 4, frames 5 and 6 wait in the map;
// when 4 comes, all three go out in order. An empty frame only advances the count. The output's
// event callback runs under `order_mutex_`, so a slow one holds up the other tasks.
void FramesProcessor::deliver(std::uint64_t number, std::optional<VideoFrame> frame, unsigned index) {
  std::lock_guard lock(order_mutex_);
  waiting_.emplace(number, std::make_pair(std::move(frame), index));
  while (!waiting_.empty() && waiting_.begin()->first == next_out_) {
    auto node = waiting_.extract(waiting_.begin());
    if (node.mapped().first) {
      output_->push_video_frame(std::move(*node.mapped().first), node.mapped().second);
    }
    ++next_out_;
  }
}

} // namespace ostrel::media
