/*
 * Holds one pending result and count per site; arming a site replaces what it held, and taking a
 * fault spends one.
 */
#include "platform/gpu/vk_faults.h"

#include <array>
#include <mutex>

namespace ostrel::platform::vk {

namespace {

struct Armed {
  VkResult result = VK_SUCCESS;
  int count = 0;
};

std::mutex mutex;
// Indexed by the FaultSite value, so the size must cover its six enumerators.
std::array<Armed, 6> armed;

} // namespace

void inject_fault(FaultSite site, VkResult result, int count) {
  std::lock_guard lock(mutex);
  armed[static_cast<std::size_t>(site)] = {result, count};
}

void clear_faults() {
  std::lock_guard lock(mutex);
  armed.fill({});
}

VkResult take_fault(FaultSite site) {
  std::lock_guard lock(mutex);
  Armed& a = armed[static_cast<std::size_t>(site)];
  if (a.count <= 0) {
    return VK_SUCCESS;
  }
  --a.count;
  return a.result;
}

} // namespace ostrel::platform::vk
