/*
 * Counts free slots under one mutex: taking a slot blocks until the count is above zero, and
 * giving one back wakes a waiter.
 */
#include "backend/device/deferred_slots.h"

namespace ostrel::backend {

std::uint64_t deferred_slot_count(unsigned n) {
  if (n < 3) {
    return 1;
  }
  if (n <= 4) {
    return 2;
  }
  if (n <= 8) {
    return 4;
  }
  return 6;
}

void DeferredSlots::acquire() {
  std::unique_lock lock(slot_mutex);
  slot_released.wait(lock, [this] { return free_deferred_contexts > 0; });
  --free_deferred_contexts;
}

void DeferredSlots::release() {
  {
    std::lock_guard lock(slot_mutex);
    if (free_deferred_contexts == max_deferred_contexts) {
      return;
    }
    ++free_deferred_contexts;
  }
  // Notified after the lock is dropped, so the woken waiter need not wait for this thread.
  slot_released.notify_one();
}

std::uint64_t DeferredSlots::free() const {
  std::lock_guard lock(slot_mutex);
  return free_deferred_contexts;
}

} // namespace ostrel::backend
