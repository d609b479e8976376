/*
 * Creates a Vulkan instance, lists the physical devices it can use and routes validation messages
 * to the log. Callers come in through get, which shares one instance per validation setting; the
 * constructor then picks extensions and layers, creates the instance, hooks up the message
 * callback and reads the devices. The order matters, because extensions and layers are fixed at
 * creation and the later steps need the handle. Afterwards only the two message counters change,
 * from inside the callback.
 */
#include "platform/gpu/vk_instance.h"

#include <cstring>
#include <mutex>
#include <stdexcept>

#include <spdlog/spdlog.h>

#include "platform/window/native_window.h"

namespace ostrel::platform::vk {

namespace {

bool has_extension(const std::vector<VkExtensionProperties>& all, const char* name) {
  for (const auto& e : all)
    if (std::strcmp(e.extensionName, name) == 0)
      return true;
  return false;
}

} // namespace

std::shared_ptr<VulkanInstance> VulkanInstance::get(bool validation) {
  static std::mutex mutex; // guards the two slots
  // Weak pointers, so the slots do not keep an instance alive; once its last user lets go, lock()
  // gives null and the next call makes a new one.
  static std::weak_ptr<VulkanInstance> plain, debug;
  std::lock_guard lock(mutex);
  std::weak_ptr<VulkanInstance>& slot = validation ? debug : plain;
  if (auto existing = slot.lock())
    return existing;
  // Made with the lock held, so two first callers cannot both create one. If the constructor
  // throws, the slot is left as it was and a later call tries again.
  auto made = std::make_shared<VulkanInstance>(validation);
  slot = made;
  return made;
}

VulkanInstance::VulkanInstance(bool validation) {
  std::uint32_t count = 0;
  // Vulkan lists are read in two calls: the first gives the count, the second fills an array of
  // that size.
  vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr);
  std::vector<VkExtensionProperties> available(count);
  vkEnumerateInstanceExtensionProperties(nullptr, &count, available.data());

  std::vector<const char*> extensions;
  // All or nothing: one missing window extension turns surface support off and none of them is
  // requested, since asking for an absent extension makes instance creation fail.
  surfaces_ = true;
  for (const char* e : window_surface_extensions)
    surfaces_ = surfaces_ && has_extension(available, e);
  if (surfaces_)
    for (const char* e : window_surface_extensions)
      extensions.push_back(e);

  std::vector<const char*> layers;
  if (validation) {
    vkEnumerateInstanceLayerProperties(&count, nullptr);
    std::vector<VkLayerProperties> all_layers(count);
    vkEnumerateInstanceLayerProperties(&count, all_layers.data());
    for (const auto& l : all_layers)
      if (std::strcmp(l.layerName, "VK_LAYER_KHRONOS_validation") == 0)
        validation_ = true;
    // A missing layer is not fatal. The instance is still made and kept in the debug slot, with
    // validation_ left false.
    if (!validation_)
      spdlog::warn("Vulkan validation layer not installed; running without it");
  }
  if (validation_) {
    layers.push_back("VK_LAYER_KHRONOS_validation");
    extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
  }

  VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
  app.pApplicationName = "KelvoEditor";
  app.apiVersion = VK_API_VERSION_1_3;
  VkInstanceCreateInfo ci{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  ci.pApplicationInfo = &app;
  ci.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
  ci.ppEnabledExtensionNames = extensions.data();
  ci.enabledLayerCount = static_cast<std::uint32_t>(layers.size());
  ci.ppEnabledLayerNames = layers.data();
  if (VkResult r = vkCreateInstance(&ci, nullptr, &instance_); r != VK_SUCCESS)
    throw std::runtime_error("Vulkan instance creation failed (" + std::to_string(r) + ")");

  if (validation_) {
    // Extension functions are looked up at run time. If this one is not found, messenger_ stays
    // null and the destructor skips it.
    auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(instance_, "vkCreateDebugUtilsMessengerEXT"));
    VkDebugUtilsMessengerCreateInfoEXT mi{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
    mi.messageSeverity =
        VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    mi.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT;
    mi.pfnUserCallback = &VulkanInstance::on_message;
    // The callback gets this raw pointer back, which holds because the class cannot be copied or
    // moved and the messenger goes before the object does.
    mi.pUserData = this;
    if (create)
      create(instance_, &mi, nullptr, &messenger_);
  }

  vkEnumeratePhysicalDevices(instance_, &count, nullptr);
  std::vector<VkPhysicalDevice> physical(count);
  vkEnumeratePhysicalDevices(instance_, &count, physical.data());
  for (VkPhysicalDevice pd : physical) {
    VkPhysicalDeviceProperties p;
    vkGetPhysicalDeviceProperties(pd, &p);
    // Older devices are dropped here, so devices() can be shorter than the list the loader
    // returned, or empty.
    if (p.apiVersion < VK_API_VERSION_1_3)
      continue;
    PhysicalDeviceInfo info;
    info.handle = pd;
    info.name = p.deviceName;
    info.vendor_id = p.vendorID;
    info.device_id = p.deviceID;
    info.type = p.deviceType;
    VkPhysicalDeviceMemoryProperties mem;
    vkGetPhysicalDeviceMemoryProperties(pd, &mem);
    // Takes the largest heap of each sort, not the sum: device-local heaps of 8 GiB and 256 MiB
    // report 8 GiB.
    for (std::uint32_t h = 0; h < mem.memoryHeapCount; ++h) {
      std::uint64_t& slot =
          (mem.memoryHeaps[h].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT) ? info.device_local_bytes : info.host_bytes;
      slot = std::max<std::uint64_t>(slot, mem.memoryHeaps[h].size);
    }
    devices_.push_back(info);
  }
}

// The messenger is a child of the instance and must be destroyed before it.
VulkanInstance::~VulkanInstance() {
  if (messenger_) {
    auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(instance_, "vkDestroyDebugUtilsMessengerEXT"));
    if (destroy)
      destroy(instance_, messenger_, nullptr);
  }
  vkDestroyInstance(instance_, nullptr);
}

// Can run on whichever thread made the Vulkan call, hence the atomic counters. An error adds to
// both counters, a warning to messages_ alone. Returning VK_FALSE lets the call that caused the
// message carry on.
VkBool32 VulkanInstance::on_message(VkDebugUtilsMessageSeverityFlagBitsEXT severity, VkDebugUtilsMessageTypeFlagsEXT,
                                    const VkDebugUtilsMessengerCallbackDataEXT* data, void* self) {
  static_cast<VulkanInstance*>(self)->messages_.fetch_add(1);
  if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) {
    static_cast<VulkanInstance*>(self)->errors_.fetch_add(1);
    spdlog::error("Vulkan validation: {}", data->pMessage);
  } else {
    spdlog::warn("Vulkan validation: {}", data->pMessage);
  }
  return VK_FALSE;
}

} // namespace ostrel::platform::vk
