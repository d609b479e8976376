#pragma once
// Play/pause/stop time base in microseconds. Driven from the owner's controlling thread and read from pool
// threads: every field is atomic, so readers see a change at most a moment late and never a torn value.

#include <atomic>
#include <cstdint>
#include <functional>

namespace ostrel::media {

class MediaClock {
public:
  using TimeSource = std::function<std::int64_t()>; // steady microseconds

  MediaClock();
  // A clock over an injected time source (tests).
  explicit MediaClock(TimeSource source);

  void set_offset(const std::int64_t& microseconds);
  // Media time in microseconds; advances in every state.
  std::int64_t now() const;
  // The media time the clock read (or will read) at `source_time` of its time source (steady microseconds
  // unless injected), as if it played throughout.
  std::int64_t at(std::int64_t source_time) const;
  bool is_playing() const { return state_.load() == 0; }
  bool is_paused() const { return state_.load() == 1; }
  bool is_stopped() const { return state_.load() == 2; }
  int state() const { return state_.load(); }
  void pause();
  void play();
  void stop();
  // A playing clock starts again from its offset (a start that waited for the first frames); else nothing.
  void restart();

  static std::int64_t steady_us();

private:
  std::int64_t read() const { return source_ ? source_() : steady_us(); }

  TimeSource source_;
  std::atomic<std::int64_t> base_;
  std::atomic<std::int64_t> paused_at_{0};
  std::atomic<int> state_{2};
  std::atomic<std::int64_t> offset_{0};
};

} // namespace ostrel::media
