/*
 * Writes draw, clear, copy and state commands into a batch's command buffer. Nothing runs on the
 * GPU here; the commands take effect once the batch is submitted. Index buffer binds, clears and
 * copies also hand their resources to the batch, which keeps them alive until it has run. Images
 * are addressed in the general layout throughout, so they must already be in it. Clears, copies
 * and the memory barrier belong outside a begin_rendering and end_rendering pair, draws inside
 * one.
 */
#include "platform/gpu/vk_recorder.h"

#include "platform/gpu/vk_device.h"
#include "platform/gpu/vk_pipeline_cache.h"

namespace ostrel::platform::vk {

// Makes earlier writes by any stage visible to whatever follows. A global barrier is enough
// because images stay in one layout and need no transition.
void Recorder::memory_barrier() {
  VkMemoryBarrier mb{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
  mb.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
  mb.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
  vkCmdPipelineBarrier(cmd_, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 1, &mb, 0,
                       nullptr, 0, nullptr);
}

void Recorder::begin_rendering(const VkRenderingInfo& info) { vkCmdBeginRendering(cmd_, &info); }

void Recorder::end_rendering() { vkCmdEndRendering(cmd_); }

void Recorder::bind_pipeline(const Pipeline& pipeline) {
  vkCmdBindPipeline(cmd_, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.pipeline);
}

// Writes into set 0, the only set the cached layouts have. The pipeline passed must have a layout
// compatible with the one used to draw.
void Recorder::push_descriptors(const Pipeline& pipeline, std::uint32_t count, const VkWriteDescriptorSet* writes) {
  device_->push_descriptor_set(cmd_, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.layout, 0, count, writes);
}

void Recorder::bind_vertex_buffers(std::uint32_t count, const VkBuffer* buffers, const VkDeviceSize* offsets,
                                   const VkDeviceSize* strides) {
  // The null argument is the sizes array, so each buffer is bound from its offset to its end.
  // Strides go in here because the pipelines leave them dynamic.
  vkCmdBindVertexBuffers2(cmd_, 0, count, buffers, offsets, nullptr, strides);
}

void Recorder::bind_index_buffer(const BufferSlice& slice, VkDeviceSize offset, VkIndexType type) {
  // The offset is relative to the slice: a slice at 256 with offset 64 binds at byte 320.
  vkCmdBindIndexBuffer(cmd_, slice.buffer, slice.offset + offset, type);
  batch_->keep_slice(slice);
}

void Recorder::set_viewports(std::uint32_t count, const VkViewport* viewports) {
  vkCmdSetViewportWithCount(cmd_, count, viewports);
}

void Recorder::set_scissors(std::uint32_t count, const VkRect2D* rects) {
  vkCmdSetScissorWithCount(cmd_, count, rects);
}

void Recorder::set_stencil_and_blend(std::uint32_t stencil_ref, const float blend_constants[4]) {
  vkCmdSetStencilReference(cmd_, VK_STENCIL_FACE_FRONT_AND_BACK, stencil_ref);
  vkCmdSetBlendConstants(cmd_, blend_constants);
}

// Clears the view's whole range, with no rectangle. Colour uses the view's own range; otherwise
// the aspect mask is replaced, so depth can be cleared without touching stencil.
void Recorder::clear(const std::shared_ptr<VulkanImageView>& view, VkImageAspectFlags aspects,
                     const VkClearValue& value) {
  const VkImage image = view->image()->handle();
  if (aspects & VK_IMAGE_ASPECT_COLOR_BIT) {
    vkCmdClearColorImage(cmd_, image, VK_IMAGE_LAYOUT_GENERAL, &value.color, 1, &view->range());
  } else {
    VkImageSubresourceRange range = view->range();
    range.aspectMask = aspects;
    vkCmdClearDepthStencilImage(cmd_, image, VK_IMAGE_LAYOUT_GENERAL, &value.depthStencil, 1, &range);
  }
  batch_->keep(view);
}

// Region offsets count from the start of the underlying buffers, since the slices' own offsets are
// not added here. The two image and buffer copies below work the same way.
void Recorder::copy_buffer(const BufferSlice& from, const BufferSlice& to, std::uint32_t count,
                           const VkBufferCopy* regions) {
  vkCmdCopyBuffer(cmd_, from.buffer, to.buffer, count, regions);
  batch_->keep_slice(from);
  batch_->keep_slice(to);
}

void Recorder::copy_image(const std::shared_ptr<VulkanImage>& from, const std::shared_ptr<VulkanImage>& to,
                          const VkImageCopy& region) {
  vkCmdCopyImage(cmd_, from->handle(), VK_IMAGE_LAYOUT_GENERAL, to->handle(), VK_IMAGE_LAYOUT_GENERAL, 1, &region);
  batch_->keep(from);
  batch_->keep(to);
}

void Recorder::copy_image_to_buffer(const std::shared_ptr<VulkanImage>& from, const BufferSlice& to,
                                    const VkBufferImageCopy& region) {
  vkCmdCopyImageToBuffer(cmd_, from->handle(), VK_IMAGE_LAYOUT_GENERAL, to.buffer, 1, &region);
  batch_->keep(from);
  batch_->keep_slice(to);
}

void Recorder::copy_buffer_to_image(const BufferSlice& from, const std::shared_ptr<VulkanImage>& to,
                                    const VkBufferImageCopy& region) {
  vkCmdCopyBufferToImage(cmd_, from.buffer, to->handle(), VK_IMAGE_LAYOUT_GENERAL, 1, &region);
  batch_->keep_slice(from);
  batch_->keep(to);
}

void Recorder::draw(std::uint32_t vertices, std::uint32_t instances, std::uint32_t first_vertex,
                    std::uint32_t first_instance) {
  vkCmdDraw(cmd_, vertices, instances, first_vertex, first_instance);
}

void Recorder::draw_indexed(std::uint32_t indices, std::uint32_t instances, std::uint32_t first_index,
                            std::int32_t base_vertex, std::uint32_t first_instance) {
  // The base is added to each index before the vertex is fetched: index 5 with base 100 reads
  // vertex 105. It is signed, so it may be negative.
  vkCmdDrawIndexed(cmd_, indices, instances, first_index, base_vertex, first_instance);
}

} // namespace ostrel::platform::vk
