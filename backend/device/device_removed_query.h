#pragma once
// Where check_hr learns why the device was lost: the last native device
// registers a query of its removal reason and withdraws it when it goes away,
// so no check ever asks a destroyed device.
//
// Thread rules: the one slot is guarded by its own mutex (slot_mutex in the
// .cpp); the query runs under that mutex, so a device's destruction waits for
// a query in progress. A query must not call check_hr or register itself.

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/sys/hresult.h"

namespace ostrel::backend {

// A registration of the last device's removal-reason query; the newest
// registration replaces the previous one. Destroying it clears the slot
// unless a later registration holds it.
class DeviceRemovedQuery {
public:
  using Query = std::function<platform::HRESULT()>;

  DeviceRemovedQuery() = default;
  explicit DeviceRemovedQuery(Query query);
  ~DeviceRemovedQuery();
  DeviceRemovedQuery(DeviceRemovedQuery &&other) noexcept;
  DeviceRemovedQuery &operator=(DeviceRemovedQuery &&other) noexcept;
  DeviceRemovedQuery(const DeviceRemovedQuery &) = delete;
  DeviceRemovedQuery &operator=(const DeviceRemovedQuery &) = delete;

  // Withdraws this registration now (nothing when it no longer holds the slot).
  void reset();

private:
  std::uint64_t id_ = 0;
};

// The registered device's removal reason; none while no device is registered.
std::optional<platform::HRESULT> query_device_removed_reason();

} // namespace ostrel::backend
