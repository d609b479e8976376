/*
 * Keeps one ring per stream index and hands frames from pushing threads to popping ones. Each
 * operation takes `mutex_` briefly to copy the shared pointers it needs, releases it, and then
 * works under the ring's own lock, so a busy ring does not hold up the others. A push creates the
 * ring for the next new index, stores the frame and then fires the callback, which may therefore
 * pop from this same object.
 */
#include "media/frames_buffer.h"

#include "frames/media_interfaces.h"

namespace ostrel::media {

namespace {

// The time check and the removal happen under one lock, so the frame examined is the frame taken.
// With `before` at 40000, a front stamped 39999 is popped and one stamped 40000 stays. A null ring
// counts as empty.
template <typename Buffer>
std::optional<typename Buffer::value_type> pop_if(const std::shared_ptr<Buffer>& ring,
                                                  std::optional<std::int64_t> before) {
  if (!ring) {
    return std::nullopt;
  }
  auto locked = ring->lock();
  if (locked->empty() || (before && locked->front().meta.time_stamp >= *before)) {
    return std::nullopt;
  }
  auto frame = std::move(locked->front());
  locked->pop_front();
  return frame;
}

template <typename Buffer> std::optional<std::int64_t> front_time(const std::shared_ptr<Buffer>& ring) {
  if (!ring) {
    return std::nullopt;
  }
  auto locked = ring->lock();
  if (locked->empty()) {
    return std::nullopt;
  }
  return locked->front().meta.time_stamp;
}

} // namespace

FramesBuffer::FramesBuffer(std::uint32_t video_capacity, std::uint32_t audio_capacity)
    : video_capacity_(video_capacity), audio_capacity_(audio_capacity) {}

void FramesBuffer::set_event_callback(EventCallback callback) {
  std::lock_guard lock(mutex_);
  callback_ = std::move(callback);
}

void FramesBuffer::set_video_capacity(std::uint32_t n) {
  std::lock_guard lock(mutex_);
  video_capacity_ = n;
  // Frames and drop counts of the old rings leave with them. A thread that already copied a ring
  // pointer finishes its work on the old ring.
  for (auto& r : video_) {
    r = std::make_shared<VideoLockBuffer>(n);
  }
}

void FramesBuffer::set_audio_capacity(std::uint32_t n) {
  std::lock_guard lock(mutex_);
  audio_capacity_ = n;
  for (auto& r : audio_) {
    r = std::make_shared<AudioLockBuffer>(n);
  }
}

// Each push reads the span afresh, so a change also applies to existing rings, but nothing is
// dropped until their next push.
void FramesBuffer::set_spans(std::int64_t video_us, std::int64_t audio_us) {
  std::lock_guard lock(mutex_);
  video_span_ = video_us;
  audio_span_ = audio_us;
}

// Rings are summed one after another without a common lock, so the total may mix slightly
// different moments while pushes go on.
template <typename Buffer> std::uint64_t FramesBuffer::dropped(std::vector<std::shared_ptr<Buffer>>& rings) {
  std::vector<std::shared_ptr<Buffer>> copy;
  {
    std::lock_guard lock(mutex_);
    copy = rings;
  }
  std::uint64_t n = 0;
  for (const auto& r : copy) {
    n += r->dropped();
  }
  return n;
}

std::uint64_t FramesBuffer::dropped_video_frames() { return dropped(video_); }
std::uint64_t FramesBuffer::dropped_audio_frames() { return dropped(audio_); }

// The list copies share ownership, so a ring replaced during the walk stays alive until `f` is
// done with it.
template <typename F> void FramesBuffer::each_ring(F&& f) {
  std::vector<std::shared_ptr<VideoLockBuffer>> video;
  std::vector<std::shared_ptr<AudioLockBuffer>> audio;
  {
    std::lock_guard lock(mutex_);
    video = video_;
    audio = audio_;
  }
  for (auto& r : video) {
    f(*r);
  }
  for (auto& r : audio) {
    f(*r);
  }
}

void FramesBuffer::reset_drop_counts() {
  each_ring([](auto& ring) { ring.reset_dropped(); });
}

std::uint32_t FramesBuffer::video_capacity() {
  std::lock_guard lock(mutex_);
  return video_capacity_;
}

std::uint32_t FramesBuffer::audio_capacity() {
  std::lock_guard lock(mutex_);
  return audio_capacity_;
}

// Callers pass the list by reference without the lock; it is read only here, under `mutex_`. An
// unknown index gives null, which the callers turn into a count of 0 or an empty optional.
template <typename Buffer>
std::shared_ptr<Buffer> FramesBuffer::ring(std::vector<std::shared_ptr<Buffer>>& rings, unsigned index) {
  std::lock_guard lock(mutex_);
  return index < rings.size() ? rings[index] : nullptr;
}

std::size_t FramesBuffer::video_frame_count(unsigned index) {
  auto r = ring(video_, index);
  return r ? r->size() : 0;
}

std::size_t FramesBuffer::audio_frame_count(unsigned index) {
  auto r = ring(audio_, index);
  return r ? r->size() : 0;
}

std::optional<std::int64_t> FramesBuffer::front_video_time(unsigned index) { return front_time(ring(video_, index)); }
std::optional<std::int64_t> FramesBuffer::front_audio_time(unsigned index) { return front_time(ring(audio_, index)); }

std::optional<VideoFrame> FramesBuffer::pop_video_frame(unsigned index) {
  return pop_if(ring(video_, index), std::nullopt);
}
std::optional<AudioFrame> FramesBuffer::pop_audio_frame(unsigned index) {
  return pop_if(ring(audio_, index), std::nullopt);
}
std::optional<VideoFrame> FramesBuffer::pop_video_frame_before(unsigned index, std::int64_t before) {
  return pop_if(ring(video_, index), before);
}
std::optional<AudioFrame> FramesBuffer::pop_audio_frame_before(unsigned index, std::int64_t before) {
  return pop_if(ring(audio_, index), before);
}

template <typename Buffer, typename F>
void FramesBuffer::push(std::vector<std::shared_ptr<Buffer>>& rings, std::uint32_t FramesBuffer::*capacity, F frame,
                        unsigned index, bool video) {
  std::shared_ptr<Buffer> r;
  EventCallback callback;
  std::int64_t span = 0;
  {
    // Ring, span and callback are picked up together, so one push works with one consistent set of
    // settings.
    std::lock_guard lock(mutex_);
    span = video ? video_span_ : audio_span_;
    // With two rings, index 2 appends the third and passes the check below, while index 3 is
    // refused before its frame is stored. New streams must therefore start in index order.
    if (index == rings.size()) {
      rings.push_back(std::make_shared<Buffer>(this->*capacity));
    }
    check_index(index, rings.size());
    r = rings[index];
    callback = callback_;
  }
  if (span > 0) {
    r->push_within(std::move(frame), span);
  } else {
    r->push(std::move(frame));
  }
  // Runs with neither lock held, after the frame is in its ring; an exception from the callback
  // reaches the pusher with the frame already stored.
  if (callback) {
    callback(video, index);
  }
}

void FramesBuffer::push_video_frame(VideoFrame frame, unsigned index) {
  push(video_, &FramesBuffer::video_capacity_, std::move(frame), index, true);
}

void FramesBuffer::push_audio_frame(AudioFrame frame, unsigned index) {
  push(audio_, &FramesBuffer::audio_capacity_, std::move(frame), index, false);
}

void FramesBuffer::clear() {
  // The temporary from lock() lives to the end of the statement, so the ring stays locked while it
  // is cleared.
  each_ring([](auto& ring) { ring.lock()->clear(); });
}

} // namespace ostrel::media
