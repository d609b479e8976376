#pragma once
// The process's Vulkan instance and the physical devices it sees. Shared by
// every factory and device; made on first use, gone with its last user.
// Thread-safe: immutable after creation, except the error counter (atomic).

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <vulkan/vulkan.h>

namespace ostrel::platform::vk {

struct PhysicalDeviceInfo {
  VkPhysicalDevice handle = VK_NULL_HANDLE;
  std::string name;
  std::uint32_t vendor_id = 0, device_id = 0;
  VkPhysicalDeviceType type = VK_PHYSICAL_DEVICE_TYPE_OTHER;
  std::uint64_t device_local_bytes = 0; // largest device-local heap
  std::uint64_t host_bytes = 0;         // largest other heap
};

class VulkanInstance {
public:
  // The shared instance; `validation` asks for the validation layer (used when
  // installed; an instance made without it is reused only by non-debug users).
  // Throws std::runtime_error when Vulkan 1.3 is not available.
  static std::shared_ptr<VulkanInstance> get(bool validation);

  VulkanInstance(bool validation);
  ~VulkanInstance();
  VulkanInstance(const VulkanInstance&) = delete;
  VulkanInstance& operator=(const VulkanInstance&) = delete;

  VkInstance handle() const { return instance_; }
  // Devices that offer Vulkan 1.3, in the loader's order.
  const std::vector<PhysicalDeviceInfo>& devices() const { return devices_; }
  bool surfaces_supported() const { return surfaces_; }
  bool validation_enabled() const { return validation_; }
  // Validation-layer errors reported so far.
  std::uint64_t validation_errors() const { return errors_.load(); }
  // Validation-layer warnings and errors reported so far.
  std::uint64_t validation_messages() const { return messages_.load(); }

private:
  static VKAPI_ATTR VkBool32 VKAPI_CALL on_message(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                   VkDebugUtilsMessageTypeFlagsEXT types,
                                                   const VkDebugUtilsMessengerCallbackDataEXT* data, void* self);

  VkInstance instance_ = VK_NULL_HANDLE;
  VkDebugUtilsMessengerEXT messenger_ = VK_NULL_HANDLE;
  std::vector<PhysicalDeviceInfo> devices_;
  bool surfaces_ = false;
  bool validation_ = false;
  std::atomic<std::uint64_t> errors_{0};
  std::atomic<std::uint64_t> messages_{0};
};

} // namespace ostrel::platform::vk
