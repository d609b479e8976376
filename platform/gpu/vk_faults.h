#pragma once
// Failures a test asks of the driver: the next calls at a site return the
// given result instead of calling it, as a driver out of memory or a lost
// device would. Nothing is armed outside tests.
// Lock: one mutex guards the armed sites.

#include <vulkan/vulkan.h>

namespace ostrel::platform::vk {

// `buffers_held`: a swap chain's ResizeBuffers finds its buffers still held.
enum class FaultSite { swapchain_create, image_create, acquire, present, submit, buffers_held };

// The next `count` calls at `site` fail with `result`.
void inject_fault(FaultSite site, VkResult result, int count = 1);
// Disarms every site.
void clear_faults();
// The result the call at `site` is to fail with; VK_SUCCESS when unarmed.
VkResult take_fault(FaultSite site);

} // namespace ostrel::platform::vk
