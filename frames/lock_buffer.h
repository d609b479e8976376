#pragma once
// Bounded rings of frames between threads. A full ring drops its oldest frame (counted); a producer never blocks
// on it.
// Lock: the buffer's single-holder `Semaphore`; every access to the ring happens through a `Locked` accessor.

#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>

#include <boost/circular_buffer.hpp>

#include "frames/frame.h"
#include "frames/semaphore.h"

namespace ostrel::media {

template <typename Container> class LockBuffer {
public:
  using value_type = typename Container::value_type;

  class Locked {
  public:
    Locked(Semaphore* s, LockBuffer* b) : semaphore_(s), buffer_(b) {}
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
    ~Locked() { semaphore_->release(); }
    Container* operator->() const { return &buffer_->buffer_; }
    Container& operator*() const { return buffer_->buffer_; }

  private:
    Semaphore* semaphore_;
    LockBuffer* buffer_;
  };

  explicit LockBuffer(std::size_t capacity) : semaphore_(std::make_unique<Semaphore>(1)) {
    if (capacity > buffer_.max_size()) {
      throw std::length_error("circular_buffer");
    }
    buffer_.set_capacity(capacity);
  }

  Locked lock() {
    semaphore_->acquire();
    return Locked(semaphore_.get(), this);
  }
  Semaphore& semaphore() { return *semaphore_; }
  // Unlocked ring access for holders of `semaphore()`.
  Container& ring() { return buffer_; }

  // Pushes under the lock; a full ring overwrites its oldest element, capacity 0 drops.
  void push(value_type value) {
    auto l = lock();
    append(std::move(value));
  }
  // As push, and first drops the oldest frames stamped `span` microseconds or more before `value`, so the ring
  // holds less than `span` of media time.
  void push_within(value_type value, std::int64_t span) {
    auto l = lock();
    while (!buffer_.empty() && value.meta.time_stamp - buffer_.front().meta.time_stamp >= span) {
      buffer_.pop_front();
      ++dropped_;
    }
    append(std::move(value));
  }
  // Elements lost to pushes since the ring was made or last reset.
  std::uint64_t dropped() {
    auto l = lock();
    return dropped_;
  }
  void reset_dropped() {
    auto l = lock();
    dropped_ = 0;
  }
  std::size_t size() {
    auto l = lock();
    return buffer_.size();
  }

private:
  // Under the lock: a full ring loses its oldest element (counted), capacity 0 the new one.
  void append(value_type value) {
    if (buffer_.full()) {
      ++dropped_;
    }
    if (buffer_.capacity() != 0) {
      buffer_.push_back(std::move(value));
    }
  }

  Container buffer_;
  std::unique_ptr<Semaphore> semaphore_;
  std::uint64_t dropped_ = 0;
};

using VideoLockBuffer = LockBuffer<boost::circular_buffer<VideoFrame>>;
using AudioLockBuffer = LockBuffer<boost::circular_buffer<AudioFrame>>;
using SampleLockBuffer = LockBuffer<boost::circular_buffer<AudioSample>>;

} // namespace ostrel::media
