#pragma once
// A window surface and its Vulkan swapchain. Presenting copies a source
// image (kept in GENERAL layout) into the next swapchain image; it runs on
// the executor thread, in order with the submitted work.
// Threads: construct and destroy on one thread; present() only queues.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include <vulkan/vulkan.h>

#include "platform/gpu/vk_resources.h"

namespace ostrel::platform::vk {

class VulkanSwapchain {
public:
  // Takes ownership of `surface`. Throws std::runtime_error when the device
  // cannot present to it.
  VulkanSwapchain(std::shared_ptr<VulkanDevice> device, VkSurfaceKHR surface, std::uint32_t width, std::uint32_t height,
                  bool vsync);
  ~VulkanSwapchain();
  VulkanSwapchain(const VulkanSwapchain&) = delete;
  VulkanSwapchain& operator=(const VulkanSwapchain&) = delete;

  // Makes the swapchain again at a new size (waits for the device first).
  void resize(std::uint32_t width, std::uint32_t height);
  // Queues a present of `source` (same size as the chain); returns the
  // submission number.
  std::uint64_t present(std::shared_ptr<VulkanImage> source);
  VkExtent2D extent() const { return extent_; }
  // The result that made a queued present fail for good (out of memory, a
  // lost device or surface), once; VK_SUCCESS when none did.
  VkResult take_failure();

private:
  struct Chain;
  void build(std::uint32_t width, std::uint32_t height);

  std::shared_ptr<VulkanDevice> device_;
  VkSurfaceKHR surface_;
  bool vsync_;
  VkExtent2D extent_{0, 0};
  std::shared_ptr<Chain> chain_;
  std::shared_ptr<std::atomic<VkResult>> failure_ = std::make_shared<std::atomic<VkResult>>(VK_SUCCESS);
};

} // namespace ostrel::platform::vk
