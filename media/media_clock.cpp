/*
 * Derives media time from a steady source as source time plus offset minus a base, so resuming and
 * restarting only move the base.
 */
#include "media/media_clock.h"

#include <chrono>

namespace ostrel::media {

std::int64_t MediaClock::steady_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

MediaClock::MediaClock() : base_(steady_us()) {}

// `source_` is declared before `base_`, so read() can already use it here.
MediaClock::MediaClock(TimeSource source) : source_(std::move(source)), base_(read()) {}

void MediaClock::set_offset(const std::int64_t& microseconds) { offset_ = microseconds; }

std::int64_t MediaClock::now() const { return at(read()); }

std::int64_t MediaClock::at(std::int64_t source_time) const { return source_time + offset_.load() - base_.load(); }

void MediaClock::pause() {
  paused_at_ = read();
  state_ = 1;
}

void MediaClock::play() {
  const int state = state_.load();
  if (state == 1) {
    // The base moves by the length of the pause: base 1000, paused at 5000, resumed at 8000 gives
    // base 4000, and media time continues from 4000 at offset zero.
    base_ += read() - paused_at_.load();
  } else if (state == 2) {
    base_ = read();
    paused_at_ = 0;
  }
  state_ = 0;
}

void MediaClock::stop() { state_ = 2; }

void MediaClock::restart() {
  if (state_.load() == 0) {
    base_ = read();
  }
}

} // namespace ostrel::media
