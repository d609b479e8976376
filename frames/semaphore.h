#pragma once
// A counting semaphore of at most `max` holders; what a lock buffer's ring is guarded by.
// Lock: its own mutex.

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace ostrel::media {

class Semaphore {
public:
  explicit Semaphore(std::uint64_t max = 1) : max_(max), count_(static_cast<std::int64_t>(max)) {}
  void acquire();
  // No effect when already at its maximum.
  void release();

private:
  std::uint64_t max_;
  std::int64_t count_;
  std::mutex mutex_;
  std::condition_variable cv_;
};

} // namespace ostrel::media
