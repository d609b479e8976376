#pragma once
// Per-stream rings of video and audio frames with an event callback fired after every push, on the pushing
// thread, outside the ring's lock.
// Lock: `mutex_` guards the ring lists, capacities and callback; each ring has its own LockBuffer lock.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "frames/lock_buffer.h"

namespace ostrel::media {

class FramesBuffer {
public:
  using EventCallback = std::function<void(bool video, unsigned index)>;

  FramesBuffer(std::uint32_t video_capacity, std::uint32_t audio_capacity);

  void set_event_callback(EventCallback callback);
  // New capacity for rings made from now on; existing rings are replaced by empty ones.
  void set_video_capacity(std::uint32_t n);
  void set_audio_capacity(std::uint32_t n);
  std::uint32_t video_capacity();
  std::uint32_t audio_capacity();
  // Above 0: a push also drops the oldest frames of its ring stamped this many microseconds or more before it.
  void set_spans(std::int64_t video_us, std::int64_t audio_us);
  // Frames every ring of the kind lost to pushes since the last reset_drop_counts.
  std::uint64_t dropped_video_frames();
  std::uint64_t dropped_audio_frames();
  // Counts drops from zero again.
  void reset_drop_counts();

  std::size_t video_frame_count(unsigned index);
  std::size_t audio_frame_count(unsigned index);
  // Time stamp of the oldest frame, if any.
  std::optional<std::int64_t> front_video_time(unsigned index);
  std::optional<std::int64_t> front_audio_time(unsigned index);
  // The oldest frame, if any.
  std::optional<VideoFrame> pop_video_frame(unsigned index);
  std::optional<AudioFrame> pop_audio_frame(unsigned index);
  // Pops the oldest frame when its time stamp is below `before`.
  std::optional<VideoFrame> pop_video_frame_before(unsigned index, std::int64_t before);
  std::optional<AudioFrame> pop_audio_frame_before(unsigned index, std::int64_t before);

  // Index == ring count appends a ring; beyond that std::out_of_range "invalid vector subscript".
  void push_video_frame(VideoFrame frame, unsigned index);
  void push_audio_frame(AudioFrame frame, unsigned index);
  // Drops every held frame.
  void clear();

private:
  template <typename Buffer> std::shared_ptr<Buffer> ring(std::vector<std::shared_ptr<Buffer>>& rings, unsigned index);
  template <typename Buffer, typename F>
  void push(std::vector<std::shared_ptr<Buffer>>& rings, std::uint32_t FramesBuffer::*capacity, F frame, unsigned index,
            bool video);
  template <typename Buffer> std::uint64_t dropped(std::vector<std::shared_ptr<Buffer>>& rings);
  // Runs `f` on every ring of both kinds, outside `mutex_` (each ring takes its own lock).
  template <typename F> void each_ring(F&& f);

  std::mutex mutex_;
  EventCallback callback_;
  std::vector<std::shared_ptr<VideoLockBuffer>> video_;
  std::vector<std::shared_ptr<AudioLockBuffer>> audio_;
  std::uint32_t video_capacity_;
  std::uint32_t audio_capacity_;
  std::int64_t video_span_ = 0;
  std::int64_t audio_span_ = 0;
};

} // namespace ostrel::media
