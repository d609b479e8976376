#pragma once
// The counting semaphore that bounds deferred recordings in flight, and the
// token that holds one slot: a slot goes back when its token is destroyed,
// whatever path the recording took (submitted and executed, dropped, or
// failed while recording).
//
// Lock: `slot_mutex` guards `free_deferred_contexts`.
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace ostrel::backend {

// Slots for a hardware-thread count: < 3 -> 1, 3..4 -> 2, 5..8 -> 4, > 8 -> 6.
std::uint64_t deferred_slot_count(unsigned hardware_threads);

class DeferredSlots {
public:
  explicit DeferredSlots(std::uint64_t max) : max_deferred_contexts(max), free_deferred_contexts(max) {}
  // Waits while no slot is free, then takes one.
  void acquire();
  // Gives one back (never above the maximum) and wakes one waiter.
  void release();
  std::uint64_t max() const { return max_deferred_contexts; }
  std::uint64_t free() const;

private:
  const std::uint64_t max_deferred_contexts;
  std::uint64_t free_deferred_contexts;
  mutable std::mutex slot_mutex;
  std::condition_variable slot_released;
};

// One taken slot; movable, released on destruction.
class DeferredSlot {
public:
  DeferredSlot() = default;
  explicit DeferredSlot(DeferredSlots& slots) : slots_(&slots) { slots_->acquire(); }
  ~DeferredSlot() { reset(); }
  DeferredSlot(DeferredSlot&& o) noexcept : slots_(o.slots_) { o.slots_ = nullptr; }
  DeferredSlot& operator=(DeferredSlot&& o) noexcept {
    if (this != &o) {
      reset();
      slots_ = o.slots_;
      o.slots_ = nullptr;
    }
    return *this;
  }
  DeferredSlot(const DeferredSlot&) = delete;
  DeferredSlot& operator=(const DeferredSlot&) = delete;
  void reset() {
    if (slots_) {
      slots_->release();
      slots_ = nullptr;
    }
  }
  bool held() const { return slots_ != nullptr; }

private:
  DeferredSlots* slots_ = nullptr;
};

} // namespace ostrel::backend
