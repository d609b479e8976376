#pragma once
// Records Vulkan commands into one batch's command buffer, in Vulkan terms:
// each call is one command (the dynamic-state pair aside), recorded at once
// in the order called. It holds no state of its own and decides nothing:
// what to record, and when, is the caller's. Calls given back objects
// (slices, images, views) keep them alive with the batch; calls given raw
// handles (rendering info, descriptor writes, vertex buffers) leave that to
// the caller. Counting commands is the caller's too (one count per step it
// records, as the batch's auto-submission measures them).
// Threads: as its batch, one recording thread at a time.

#include <cstdint>
#include <memory>

#include <vulkan/vulkan.h>

#include "platform/gpu/vk_executor.h"
#include "platform/gpu/vk_resources.h"

namespace ostrel::platform::vk {

struct Pipeline;

class Recorder {
public:
  Recorder(VulkanDevice& device, Batch& batch) : device_(&device), batch_(&batch), cmd_(batch.commands()) {}

  // Every write so far is visible to every later read and write, on all stages.
  void memory_barrier();

  void begin_rendering(const VkRenderingInfo& info);
  void end_rendering();
  void bind_pipeline(const Pipeline& pipeline);
  // Set 0 of `pipeline`'s layout, written in place.
  void push_descriptors(const Pipeline& pipeline, std::uint32_t count, const VkWriteDescriptorSet* writes);
  void bind_vertex_buffers(std::uint32_t count, const VkBuffer* buffers, const VkDeviceSize* offsets,
                           const VkDeviceSize* strides);
  // `offset` is added to the slice's own.
  void bind_index_buffer(const BufferSlice& slice, VkDeviceSize offset, VkIndexType type);
  void set_viewports(std::uint32_t count, const VkViewport* viewports);
  void set_scissors(std::uint32_t count, const VkRect2D* rects);
  // Stencil reference (both faces) and blend constants.
  void set_stencil_and_blend(std::uint32_t stencil_ref, const float blend_constants[4]);

  // The view's whole range; colour views take `value.color`, others `value.depthStencil` on `aspects`.
  void clear(const std::shared_ptr<VulkanImageView>& view, VkImageAspectFlags aspects, const VkClearValue& value);

  // Copies; buffer offsets in the regions are the buffers' own, not the slices'.
  void copy_buffer(const BufferSlice& from, const BufferSlice& to, std::uint32_t count, const VkBufferCopy* regions);
  void copy_image(const std::shared_ptr<VulkanImage>& from, const std::shared_ptr<VulkanImage>& to,
                  const VkImageCopy& region);
  void copy_image_to_buffer(const std::shared_ptr<VulkanImage>& from, const BufferSlice& to,
                            const VkBufferImageCopy& region);
  void copy_buffer_to_image(const BufferSlice& from, const std::shared_ptr<VulkanImage>& to,
                            const VkBufferImageCopy& region);

  void draw(std::uint32_t vertices, std::uint32_t instances, std::uint32_t first_vertex, std::uint32_t first_instance);
  void draw_indexed(std::uint32_t indices, std::uint32_t instances, std::uint32_t first_index, std::int32_t base_vertex,
                    std::uint32_t first_instance);

private:
  VulkanDevice* device_;
  Batch* batch_;
  VkCommandBuffer cmd_;
};

} // namespace ostrel::platform::vk
