/*
 * Blocks acquirers until the count is positive, rechecking after each wake-up, and lets release
 * wake one waiter.
 */
#include "frames/semaphore.h"

namespace ostrel::media {

void Semaphore::acquire() {
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [this] { return count_ > 0; });
  --count_;
}

void Semaphore::release() {
  std::lock_guard lock(mutex_);
  if (count_ != static_cast<std::int64_t>(max_)) {
    ++count_;
    cv_.notify_one();
  }
}

} // namespace ostrel::media
