/*
 * Creates and destroys the Vulkan handles behind buffers, images, views and samplers. Constructors
 * throw std::runtime_error when a creation call fails, so a constructed object holds a live
 * handle. Buffers and images each take a memory allocation of their own from the device and free
 * it in their destructors. Destructors do not wait for the GPU: whoever drops the last reference
 * must know that no submission still uses the object.
 */
#include "platform/gpu/vk_resources.h"

#include <stdexcept>

#include "platform/gpu/vk_device.h"
#include "platform/gpu/vk_faults.h"

namespace ostrel::platform::vk {

// device_ is declared before vk_, so it is already filled when vk_ reads the handle from it; the
// device must not be null.
GpuResource::GpuResource(std::shared_ptr<VulkanDevice> device) : device_(std::move(device)), vk_(device_->handle()) {}

VulkanBuffer::VulkanBuffer(std::shared_ptr<VulkanDevice> device, VkDeviceSize size, VkBufferUsageFlags usage,
                           MemoryKind memory)
    : GpuResource(std::move(device)), size_(size) {
  VkBufferCreateInfo bi{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
  bi.size = size;
  bi.usage = usage;
  if (vkCreateBuffer(vk_, &bi, nullptr, &buffer_) != VK_SUCCESS)
    throw std::runtime_error("buffer creation failed");
  VkMemoryRequirements req;
  vkGetBufferMemoryRequirements(vk_, buffer_, &req);
  void* mapped = nullptr;
  // The destructor does not run for a constructor that throws, so the buffer is destroyed by hand
  // before the error goes on.
  try {
    memory_ = device_->allocate(req, memory, &mapped);
  } catch (...) {
    vkDestroyBuffer(vk_, buffer_, nullptr);
    throw;
  }
  vkBindBufferMemory(vk_, buffer_, memory_, 0);
  mapped_ = static_cast<std::uint8_t*>(mapped);
}

VulkanBuffer::~VulkanBuffer() {
  vkDestroyBuffer(vk_, buffer_, nullptr);
  vkFreeMemory(vk_, memory_, nullptr);
}

VulkanImage::VulkanImage(std::shared_ptr<VulkanDevice> device, const ImageInfo& info)
    : GpuResource(std::move(device)), info_(info) {
  VkImageCreateInfo ci{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
  ci.flags = info.cube ? VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT : 0;
  ci.imageType = VK_IMAGE_TYPE_2D;
  ci.format = info.format;
  ci.extent = {info.width, info.height, 1};
  ci.mipLevels = info.mips;
  ci.arrayLayers = info.layers;
  ci.samples = info.samples;
  ci.tiling = VK_IMAGE_TILING_OPTIMAL;
  ci.usage = info.usage;
  ci.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  // A result other than VK_SUCCESS from take_fault skips the real call and takes the same failure
  // path.
  if (take_fault(FaultSite::image_create) != VK_SUCCESS || vkCreateImage(vk_, &ci, nullptr, &image_) != VK_SUCCESS)
    throw std::runtime_error("image creation failed");
  VkMemoryRequirements req;
  vkGetImageMemoryRequirements(vk_, image_, &req);
  try {
    memory_ = device_->allocate(req, MemoryKind::device_local, nullptr);
  } catch (...) {
    vkDestroyImage(vk_, image_, nullptr);
    throw;
  }
  vkBindImageMemory(vk_, image_, memory_, 0);
}

VulkanImage::~VulkanImage() {
  vkDestroyImage(vk_, image_, nullptr);
  vkFreeMemory(vk_, memory_, nullptr);
}

// The base reads the device from `image` before image_ moves it away, since bases are initialised
// before members; `image` must not be null.
VulkanImageView::VulkanImageView(std::shared_ptr<VulkanImage> image, VkImageViewType type, VkFormat format,
                                 const VkImageSubresourceRange& range)
    : GpuResource(image->device_ptr()), image_(std::move(image)), range_(range), format_(format) {
  VkImageViewCreateInfo ci{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
  ci.image = image_->handle();
  ci.viewType = type;
  ci.format = format;
  ci.subresourceRange = range;
  if (vkCreateImageView(vk_, &ci, nullptr, &view_) != VK_SUCCESS)
    throw std::runtime_error("image view creation failed");
}

// The body runs before image_ is released, so the view goes before the image it looks at.
VulkanImageView::~VulkanImageView() { vkDestroyImageView(vk_, view_, nullptr); }

VulkanSampler::VulkanSampler(std::shared_ptr<VulkanDevice> device, const VkSamplerCreateInfo& info)
    : GpuResource(std::move(device)) {
  if (vkCreateSampler(vk_, &info, nullptr, &sampler_) != VK_SUCCESS)
    throw std::runtime_error("sampler creation failed");
}

VulkanSampler::~VulkanSampler() { vkDestroySampler(vk_, sampler_, nullptr); }

} // namespace ostrel::platform::vk
