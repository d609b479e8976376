#pragma once
// One Vulkan device with its single queue, the executor thread that owns the
// queue, the pipeline cache, upload memory and the null descriptors unbound
// slots read. Free-threaded: creation helpers may be called from any thread.
// Lock: `upload_mutex_` guards the free upload chunks.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <vulkan/vulkan.h>

#include "platform/gpu/vk_executor.h"
#include "platform/gpu/vk_instance.h"
#include "platform/gpu/vk_resources.h"

namespace ostrel::platform::vk {

class PipelineCache;

// Where a recording thread sub-allocates upload memory.
struct UploadCursor {
  std::shared_ptr<VulkanBuffer> chunk;
  VkDeviceSize offset = 0;
};

class VulkanDevice : public std::enable_shared_from_this<VulkanDevice> {
public:
  // Throws std::runtime_error when the physical device lacks what the stand-in needs.
  static std::shared_ptr<VulkanDevice> create(std::shared_ptr<VulkanInstance> instance, std::size_t physical_index);
  VulkanDevice(std::shared_ptr<VulkanInstance> instance, std::size_t physical_index);
  ~VulkanDevice();

  VkDevice handle() const { return device_; }
  VkPhysicalDevice physical() const { return physical_; }
  VulkanInstance& instance() const { return *instance_; }
  const std::shared_ptr<VulkanInstance>& instance_ref() const { return instance_; }
  std::uint32_t queue_family() const { return queue_family_; }
  const VkPhysicalDeviceLimits& limits() const { return limits_; }
  bool swapchain_supported() const { return swapchain_; }
  bool mirror_clamp_supported() const { return mirror_clamp_; }
  Executor& executor() { return *executor_; }
  PipelineCache& pipelines() { return *pipelines_; }
  PFN_vkCmdPushDescriptorSetKHR push_descriptor_set = nullptr;

  // Allocates and binds memory; fills `mapped` for host-visible memory.
  VkDeviceMemory allocate(const VkMemoryRequirements& req, MemoryKind kind, void** mapped);
  bool supports(VkFormat format, VkFormatFeatureFlags features) const;
  // Whether sampled views of `format` may be read with a linear filter; the
  // answer is kept per format, as draws ask it often.
  bool filters_linearly(VkFormat format) const;
  VkSampleCountFlags sample_counts(VkFormat format, VkImageUsageFlags usage) const;

  // `size` bytes of host-visible upload memory valid until every holder of
  // the slice's owner has let go.
  BufferSlice allocate_upload(UploadCursor& cursor, VkDeviceSize size);

  // Records `record` into a batch of its own and submits it (image layout
  // set-up, initial data); returns its submission number.
  std::uint64_t run_setup(const std::function<void(Batch&)>& record);

  // What unbound slots read: zero buffer, transparent black 2D and cube
  // views, a point sampler.
  const BufferSlice& null_buffer() const { return null_buffer_; }
  const std::shared_ptr<VulkanImageView>& null_view(bool cube) const { return cube ? null_cube_ : null_2d_; }
  const std::shared_ptr<VulkanSampler>& null_sampler() const { return null_sampler_; }
  // Makes the null objects; called once right after construction.
  void create_null_objects();

private:
  void recycle(VulkanBuffer* chunk);

  std::shared_ptr<VulkanInstance> instance_;
  mutable std::mutex filter_mutex_;
  mutable std::unordered_map<VkFormat, bool> linear_filter_;
  VkPhysicalDevice physical_ = VK_NULL_HANDLE;
  VkDevice device_ = VK_NULL_HANDLE;
  VkQueue queue_ = VK_NULL_HANDLE;
  std::uint32_t queue_family_ = 0;
  VkPhysicalDeviceLimits limits_{};
  VkPhysicalDeviceMemoryProperties memory_{};
  bool swapchain_ = false;
  bool mirror_clamp_ = false;
  std::unique_ptr<Executor> executor_;
  std::unique_ptr<PipelineCache> pipelines_;
  std::mutex upload_mutex_;
  std::vector<std::unique_ptr<VulkanBuffer>> free_chunks_;
  BufferSlice null_buffer_;
  std::shared_ptr<VulkanImageView> null_2d_, null_cube_;
  std::shared_ptr<VulkanSampler> null_sampler_;
};

} // namespace ostrel::platform::vk
