/*
 * Keeps one process-wide removal query, that of the newest registration, and runs it on request.
 * Registering takes a fresh id and overwrites the holder; reset clears the slot only for a
 * matching id. With ids 1 and 2 registered, withdrawing 2 leaves no query, since 1 was
 * overwritten.
 */
#include "backend/device/device_removed_query.h"

#include <mutex>
#include <utility>

namespace ostrel::backend {

namespace {

struct Slot {
  std::mutex slot_mutex;
  std::uint64_t holder = 0; // id of the registration that holds the slot, 0 for none
  std::uint64_t next_id = 1;
  DeviceRemovedQuery::Query query;
};

Slot &slot() {
  static Slot s;
  return s;
}

} // namespace

DeviceRemovedQuery::DeviceRemovedQuery(Query query) {
  Slot &s = slot();
  std::lock_guard lock(s.slot_mutex);
  id_ = s.next_id++;
  s.holder = id_;
  s.query = std::move(query);
}

DeviceRemovedQuery::~DeviceRemovedQuery() { reset(); }

DeviceRemovedQuery::DeviceRemovedQuery(DeviceRemovedQuery &&other) noexcept : id_(std::exchange(other.id_, 0)) {}

DeviceRemovedQuery &DeviceRemovedQuery::operator=(DeviceRemovedQuery &&other) noexcept {
  if (this != &other) {
    reset();
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

void DeviceRemovedQuery::reset() {
  if (id_ == 0) {
    return;
  }
  Slot &s = slot();
  // Outlives the locked block, so the withdrawn callable is destroyed after the mutex is free.
  Query released;
  {
    std::lock_guard lock(s.slot_mutex);
    // An older device going away must not withdraw the newer device's query.
    if (s.holder == id_) {
      s.holder = 0;
      released = std::move(s.query);
      s.query = nullptr;
    }
  }
  id_ = 0;
}

std::optional<platform::HRESULT> query_device_removed_reason() {
  Slot &s = slot();
  std::lock_guard lock(s.slot_mutex);
  if (s.holder == 0 || !s.query) {
    return std::nullopt;
  }
  // Runs under the mutex, so a reset() on another thread waits until the device has answered. A
  // query that itself registers or resets would deadlock.
  return s.query();
}

} // namespace ostrel::backend
