/*
 * Brings up a Vulkan device on one graphics queue, then serves the memory, format queries, upload
 * space and set-up batches that the rest of the GPU code asks of it. Construction picks the queue
 * family, extensions and features, and creates the executor and pipeline cache; the null objects
 * come in a second step, since they need a shared pointer to the finished device. Upload memory is
 * cut from chunks held by a caller's cursor, and a chunk returns to a shared free list once its
 * last holder lets go. Objects the device keeps for itself give up their reference to it, as they
 * would otherwise keep it alive for good.
 */
#include "platform/gpu/vk_device.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "platform/gpu/vk_pipeline_cache.h"

namespace ostrel::platform::vk {

namespace {

// 4u << 20 is 4,194,304 bytes (4 MiB). Only chunks of exactly this size are kept for reuse, so the
// free list holds at most 16 of them, or 64 MiB.
constexpr VkDeviceSize kChunkSize = 4u << 20;
constexpr std::size_t kMaxFreeChunks = 16;

} // namespace

std::shared_ptr<VulkanDevice> VulkanDevice::create(std::shared_ptr<VulkanInstance> instance,
                                                   std::size_t physical_index) {
  // Two steps are needed: create_null_objects() calls shared_from_this(), which works only once a
  // shared_ptr owns the device, so not inside the constructor.
  auto device = std::make_shared<VulkanDevice>(std::move(instance), physical_index);
  device->create_null_objects();
  return device;
}

VulkanDevice::VulkanDevice(std::shared_ptr<VulkanInstance> instance, std::size_t physical_index)
    : instance_(std::move(instance)) {
  if (physical_index >= instance_->devices().size())
    throw std::runtime_error("no such Vulkan device");
  physical_ = instance_->devices()[physical_index].handle;
  VkPhysicalDeviceProperties props;
  vkGetPhysicalDeviceProperties(physical_, &props);
  limits_ = props.limits;
  vkGetPhysicalDeviceMemoryProperties(physical_, &memory_);

  std::uint32_t count = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(physical_, &count, nullptr);
  std::vector<VkQueueFamilyProperties> families(count);
  vkGetPhysicalDeviceQueueFamilyProperties(physical_, &count, families.data());
  // The family count doubles as "none found", since valid indices stop at count - 1. The first
  // family with graphics support wins.
  queue_family_ = count;
  for (std::uint32_t i = 0; i < count; ++i)
    if (families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) {
      queue_family_ = i;
      break;
    }
  if (queue_family_ == count)
    throw std::runtime_error("Vulkan device has no graphics queue");

  vkEnumerateDeviceExtensionProperties(physical_, nullptr, &count, nullptr);
  std::vector<VkExtensionProperties> available(count);
  vkEnumerateDeviceExtensionProperties(physical_, nullptr, &count, available.data());
  auto has = [&](const char* name) {
    return std::any_of(available.begin(), available.end(),
                       [&](const VkExtensionProperties& e) { return std::strcmp(e.extensionName, name) == 0; });
  };
  if (!has(VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME))
    throw std::runtime_error("Vulkan device lacks push descriptors");
  std::vector<const char*> extensions{VK_KHR_PUSH_DESCRIPTOR_EXTENSION_NAME};
  // Swapchain support is optional and needs both the instance's surface support and the device
  // extension. Without it the device still comes up, unlike the push descriptor check above.
  swapchain_ = instance_->surfaces_supported() && has(VK_KHR_SWAPCHAIN_EXTENSION_NAME);
  if (swapchain_)
    extensions.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);

  VkPhysicalDeviceFeatures supported;
  vkGetPhysicalDeviceFeatures(physical_, &supported);
  VkPhysicalDeviceVulkan13Features f13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
  VkPhysicalDeviceVulkan12Features f12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
  f12.pNext = &f13;
  VkPhysicalDeviceFeatures2 f2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
  f2.pNext = &f12;
  // The query fills the whole pNext chain, f2 to f12 to f13, so both version structs must be
  // linked before this call.
  vkGetPhysicalDeviceFeatures2(physical_, &f2);
  if (!f13.dynamicRendering)
    throw std::runtime_error("Vulkan device lacks dynamic rendering");

  // A second chain holds the request. Dynamic rendering is required and set outright, while
  // optional features are copied from what the device reported, because asking for an unsupported
  // one makes vkCreateDevice fail.
  VkPhysicalDeviceVulkan13Features want13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
  want13.dynamicRendering = VK_TRUE;
  VkPhysicalDeviceVulkan12Features want12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
  want12.pNext = &want13;
  want12.samplerMirrorClampToEdge = f12.samplerMirrorClampToEdge;
  mirror_clamp_ = f12.samplerMirrorClampToEdge;
  VkPhysicalDeviceFeatures2 want{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
  want.pNext = &want12;
  want.features.depthClamp = supported.depthClamp;
  want.features.samplerAnisotropy = supported.samplerAnisotropy;
  want.features.fillModeNonSolid = supported.fillModeNonSolid;
  want.features.geometryShader = supported.geometryShader;
  want.features.independentBlend = supported.independentBlend;
  want.features.depthBiasClamp = supported.depthBiasClamp;
  want.features.multiViewport = supported.multiViewport;
  want.features.imageCubeArray = supported.imageCubeArray;

  float priority = 1.0f;
  VkDeviceQueueCreateInfo qi{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
  qi.queueFamilyIndex = queue_family_;
  qi.queueCount = 1;
  qi.pQueuePriorities = &priority;
  VkDeviceCreateInfo ci{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
  // Features travel through pNext as VkPhysicalDeviceFeatures2, so pEnabledFeatures has to stay
  // null.
  ci.pNext = &want;
  ci.queueCreateInfoCount = 1;
  ci.pQueueCreateInfos = &qi;
  ci.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
  ci.ppEnabledExtensionNames = extensions.data();
  if (VkResult r = vkCreateDevice(physical_, &ci, nullptr, &device_); r != VK_SUCCESS)
    throw std::runtime_error("Vulkan device creation failed (" + std::to_string(r) + ")");
  vkGetDeviceQueue(device_, queue_family_, 0, &queue_);
  // Extension commands are looked up at run time, and the pointer belongs to this VkDevice.
  push_descriptor_set =
      reinterpret_cast<PFN_vkCmdPushDescriptorSetKHR>(vkGetDeviceProcAddr(device_, "vkCmdPushDescriptorSetKHR"));
  executor_ = std::make_unique<Executor>(device_, queue_);
  pipelines_ = std::make_unique<PipelineCache>(device_);
}

// The executor goes first: its destructor finishes queued work and joins the thread, so nothing
// still uses the objects released after it. Whatever was made from device_ must be gone before
// vkDestroyDevice.
VulkanDevice::~VulkanDevice() {
  executor_.reset();
  free_chunks_.clear();
  null_buffer_ = {};
  null_2d_.reset();
  null_cube_.reset();
  null_sampler_.reset();
  pipelines_.reset();
  vkDestroyDevice(device_, nullptr);
}

void VulkanDevice::create_null_objects() {
  auto self = shared_from_this();
  auto zero = std::make_shared<VulkanBuffer>(
      self, 256, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, MemoryKind::host_visible);
  std::memset(zero->mapped(), 0, 256);
  null_buffer_ = {zero, zero->handle(), 0, 256, zero->mapped()};

  ImageInfo info;
  info.format = VK_FORMAT_R8G8B8A8_UNORM;
  info.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  // One six-layer image backs both null views: the cube view covers layers 0 to 5 and the 2D view
  // only layer 0.
  info.layers = 6;
  info.cube = true;
  auto image = std::make_shared<VulkanImage>(self, info);
  VkImageSubresourceRange all{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 6};
  null_cube_ = std::make_shared<VulkanImageView>(image, VK_IMAGE_VIEW_TYPE_CUBE, info.format, all);
  null_2d_ = std::make_shared<VulkanImageView>(image, VK_IMAGE_VIEW_TYPE_2D, info.format,
                                               VkImageSubresourceRange{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1});
  std::uint64_t serial = run_setup([&](Batch& b) {
    VkImageMemoryBarrier ib{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    // UNDEFINED lets the driver discard the old contents, which is fine because the clear below
    // overwrites all six layers. The image is then left in GENERAL.
    ib.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    ib.newLayout = VK_IMAGE_LAYOUT_GENERAL;
    ib.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    ib.srcQueueFamilyIndex = ib.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    ib.image = image->handle();
    ib.subresourceRange = all;
    vkCmdPipelineBarrier(b.commands(), VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr,
                         0, nullptr, 1, &ib);
    VkClearColorValue black{};
    vkCmdClearColorImage(b.commands(), image->handle(), VK_IMAGE_LAYOUT_GENERAL, &black, 1, &all);
    b.keep(image);
  });
  // Once this returns the clear has run, so the views can be read without any further
  // synchronisation on the caller's side.
  executor_->wait(serial);

  // Fields left at zero mean nearest filtering, which makes this a point sampler.
  VkSamplerCreateInfo si{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
  si.addressModeU = si.addressModeV = si.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  null_sampler_ = std::make_shared<VulkanSampler>(self, si);
  // The device owns these; their device references would make a cycle.
  zero->take_device();
  image->take_device();
  null_cube_->take_device();
  null_2d_->take_device();
  null_sampler_->take_device();
}

// Searches the memory types in up to two passes, the strict wish first and a fallback second, and
// takes the first match that req.memoryTypeBits allows. Throws when no type fits or when
// allocation or mapping fails. The caller owns the returned memory.
VkDeviceMemory VulkanDevice::allocate(const VkMemoryRequirements& req, MemoryKind kind, void** mapped) {
  VkMemoryPropertyFlags need = kind == MemoryKind::host_visible
                                   ? VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT
                                   : VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
  std::uint32_t type = memory_.memoryTypeCount;
  // Host memory prefers cached types: read-backs are read by the CPU.
  for (int pass = 0; pass < 2 && type == memory_.memoryTypeCount; ++pass) {
    VkMemoryPropertyFlags want = need;
    if (pass == 0 && kind == MemoryKind::host_visible)
      want |= VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
    // A device-local request falls back to any type the resource allows, since want = 0 matches
    // all flags. Host-visible requests only drop the cached wish and still insist on visible and
    // coherent memory, which needs no explicit flushes.
    if (pass == 1 && kind == MemoryKind::device_local)
      want = 0;
    for (std::uint32_t i = 0; i < memory_.memoryTypeCount; ++i)
      if ((req.memoryTypeBits & (1u << i)) && (memory_.memoryTypes[i].propertyFlags & want) == want) {
        type = i;
        break;
      }
  }
  if (type == memory_.memoryTypeCount)
    throw std::runtime_error("no suitable GPU memory type");
  VkMemoryAllocateInfo ai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  ai.allocationSize = req.size;
  ai.memoryTypeIndex = type;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  if (VkResult r = vkAllocateMemory(device_, &ai, nullptr, &memory); r != VK_SUCCESS)
    throw std::runtime_error("GPU memory allocation of " + std::to_string(req.size) + " bytes failed");
  if (mapped && vkMapMemory(device_, memory, 0, VK_WHOLE_SIZE, 0, mapped) != VK_SUCCESS) {
    vkFreeMemory(device_, memory, nullptr);
    throw std::runtime_error("GPU memory mapping failed");
  }
  return memory;
}

// True only if every requested feature bit is present, and only for optimal tiling; linear tiling
// is not looked at.
bool VulkanDevice::supports(VkFormat format, VkFormatFeatureFlags features) const {
  VkFormatProperties p;
  vkGetPhysicalDeviceFormatProperties(physical_, format, &p);
  return (p.optimalTilingFeatures & features) == features;
}

bool VulkanDevice::filters_linearly(VkFormat format) const {
  // The lock is held across the driver query too, so threads asking for a new format at once query
  // it only once and the map is never changed while another reads it.
  std::lock_guard lock(filter_mutex_);
  auto found = linear_filter_.find(format);
  if (found == linear_filter_.end())
    found = linear_filter_.emplace(format, supports(format, VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT)).first;
  return found->second;
}

// Returns a bit mask of sample counts, so 1x and 4x together give 5. A format and usage pair the
// device rejects gives 0.
VkSampleCountFlags VulkanDevice::sample_counts(VkFormat format, VkImageUsageFlags usage) const {
  VkImageFormatProperties p;
  if (vkGetPhysicalDeviceImageFormatProperties(physical_, format, VK_IMAGE_TYPE_2D, VK_IMAGE_TILING_OPTIMAL, usage, 0,
                                               &p) != VK_SUCCESS)
    return 0;
  return p.sampleCounts;
}

// Advances the cursor and returns a slice that shares ownership of its chunk. The cursor itself is
// not locked, so each one must be used by one thread at a time; only the free list is guarded.
BufferSlice VulkanDevice::allocate_upload(UploadCursor& cursor, VkDeviceSize size) {
  VkDeviceSize align = std::max<VkDeviceSize>(limits_.minUniformBufferOffsetAlignment, 16);
  // Rounds up to the next multiple of align: with align 64 and a cursor at 100, (100 + 63) / 64 *
  // 64 gives 128. The minimum of 16 applies even when the device allows less.
  VkDeviceSize offset = (cursor.offset + align - 1) / align * align;
  if (!cursor.chunk || offset + size > cursor.chunk->size()) {
    std::unique_ptr<VulkanBuffer> chunk;
    // Larger requests skip the free list, whose chunks could not hold them, and get a buffer of
    // their own size.
    if (size <= kChunkSize) {
      std::lock_guard lock(upload_mutex_);
      if (!free_chunks_.empty()) {
        chunk = std::move(free_chunks_.back());
        free_chunks_.pop_back();
      }
    }
    if (chunk) {
      // A pooled chunk carries no device reference, so it gets one back before it is handed out.
      chunk->give_device(shared_from_this());
    } else {
      chunk = std::make_unique<VulkanBuffer>(shared_from_this(), std::max(size, kChunkSize),
                                             VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT |
                                                 VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT,
                                             MemoryKind::host_visible);
    }
    // Slices still in use keep the old chunk alive when the cursor moves on. The deleter runs when
    // the last one goes: it takes the device reference out of the chunk, which avoids a cycle
    // while pooled, and holds it locally so that the device outlives recycle().
    cursor.chunk = std::shared_ptr<VulkanBuffer>(chunk.release(), [](VulkanBuffer* b) {
      std::shared_ptr<VulkanDevice> device = b->take_device();
      device->recycle(b);
    });
    offset = 0;
  }
  cursor.offset = offset + size;
  return {cursor.chunk, cursor.chunk->handle(), offset, size, cursor.chunk->mapped() + offset};
}

// Takes ownership of the chunk and either pools it or frees it. Because `owned` is declared before
// the lock, a chunk that is not kept is destroyed after the mutex is released.
void VulkanDevice::recycle(VulkanBuffer* chunk) {
  std::unique_ptr<VulkanBuffer> owned(chunk);
  std::lock_guard lock(upload_mutex_);
  if (owned->size() == kChunkSize && free_chunks_.size() < kMaxFreeChunks)
    free_chunks_.push_back(std::move(owned));
}

// Returns without waiting for the GPU; a caller that needs the result passes the number to the
// executor's wait(). If `record` throws, the batch is dropped and nothing is submitted.
std::uint64_t VulkanDevice::run_setup(const std::function<void(Batch&)>& record) {
  auto batch = std::make_shared<Batch>(*this);
  record(*batch);
  batch->finish();
  return executor_->submit(std::move(batch));
}

} // namespace ostrel::platform::vk
