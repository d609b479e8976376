#pragma once
// The back's GPU objects: buffers, images, views and samplers in Vulkan
// terms. Each holds its device, so the device outlives every object, and
// records the number of the last submission that used it.

#include <atomic>
#include <cstdint>
#include <memory>

#include <vulkan/vulkan.h>

namespace ostrel::platform::vk {

class VulkanDevice;

// Base of everything a submission keeps alive until its fence signals.
class GpuResource {
public:
  explicit GpuResource(std::shared_ptr<VulkanDevice> device);
  virtual ~GpuResource() = default;
  GpuResource(const GpuResource&) = delete;
  GpuResource& operator=(const GpuResource&) = delete;

  VulkanDevice& device() const { return *device_; }
  const std::shared_ptr<VulkanDevice>& device_ptr() const { return device_; }
  // Number of the last submission that used this object (0: none).
  std::uint64_t last_use() const { return last_use_.load(std::memory_order_acquire); }
  void mark_use(std::uint64_t serial) { last_use_.store(serial, std::memory_order_release); }
  // For pooled objects: the pool drops and restores the device reference so
  // that free objects do not keep their device alive.
  std::shared_ptr<VulkanDevice> take_device() { return std::move(device_); }
  void give_device(std::shared_ptr<VulkanDevice> device) { device_ = std::move(device); }

protected:
  std::shared_ptr<VulkanDevice> device_;
  VkDevice vk_ = VK_NULL_HANDLE;

private:
  std::atomic<std::uint64_t> last_use_{0};
};

enum class MemoryKind { device_local, host_visible };

class VulkanBuffer : public GpuResource {
public:
  VulkanBuffer(std::shared_ptr<VulkanDevice> device, VkDeviceSize size, VkBufferUsageFlags usage, MemoryKind memory);
  ~VulkanBuffer() override;
  VkBuffer handle() const { return buffer_; }
  VkDeviceSize size() const { return size_; }
  // Host address of the whole buffer, or null when not host visible.
  std::uint8_t* mapped() const { return mapped_; }

private:
  VkBuffer buffer_ = VK_NULL_HANDLE;
  VkDeviceMemory memory_ = VK_NULL_HANDLE;
  VkDeviceSize size_ = 0;
  std::uint8_t* mapped_ = nullptr;
};

struct ImageInfo {
  VkFormat format = VK_FORMAT_UNDEFINED;
  VkImageAspectFlags aspects = VK_IMAGE_ASPECT_COLOR_BIT;
  std::uint32_t width = 1, height = 1, mips = 1, layers = 1;
  VkSampleCountFlagBits samples = VK_SAMPLE_COUNT_1_BIT;
  VkImageUsageFlags usage = 0;
  bool cube = false;
};

// An image kept in VK_IMAGE_LAYOUT_GENERAL for its whole life, so that
// independently recorded command lists need memory barriers only.
class VulkanImage : public GpuResource {
public:
  VulkanImage(std::shared_ptr<VulkanDevice> device, const ImageInfo& info);
  ~VulkanImage() override;
  VkImage handle() const { return image_; }
  const ImageInfo& info() const { return info_; }

private:
  VkImage image_ = VK_NULL_HANDLE;
  VkDeviceMemory memory_ = VK_NULL_HANDLE;
  ImageInfo info_;
};

class VulkanImageView : public GpuResource {
public:
  VulkanImageView(std::shared_ptr<VulkanImage> image, VkImageViewType type, VkFormat format,
                  const VkImageSubresourceRange& range);
  ~VulkanImageView() override;
  VkImageView handle() const { return view_; }
  const std::shared_ptr<VulkanImage>& image() const { return image_; }
  const VkImageSubresourceRange& range() const { return range_; }
  VkFormat format() const { return format_; }

private:
  std::shared_ptr<VulkanImage> image_;
  VkImageView view_ = VK_NULL_HANDLE;
  VkImageSubresourceRange range_;
  VkFormat format_;
};

class VulkanSampler : public GpuResource {
public:
  VulkanSampler(std::shared_ptr<VulkanDevice> device, const VkSamplerCreateInfo& info);
  ~VulkanSampler() override;
  VkSampler handle() const { return sampler_; }

private:
  VkSampler sampler_ = VK_NULL_HANDLE;
};

// A sampler as asked for, and its twin that filters nothing linearly, for
// views whose format cannot be filtered linearly; the twin is the sampler
// itself when it filters nothing linearly anyway.
struct SamplerStates {
  std::shared_ptr<VulkanSampler> requested;
  std::shared_ptr<VulkanSampler> nearest;
};

// A range of some buffer's memory: renamed storage of constant and dynamic
// buffers, and upload space for copies.
struct BufferSlice {
  std::shared_ptr<GpuResource> owner;
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceSize offset = 0;
  VkDeviceSize size = 0;
  std::uint8_t* data = nullptr;
};

// The whole of a buffer that is not renamed (storage, staging, upload chunks).
inline BufferSlice whole(const std::shared_ptr<VulkanBuffer>& b) { return {b, b->handle(), 0, b->size(), b->mapped()}; }

} // namespace ostrel::platform::vk
