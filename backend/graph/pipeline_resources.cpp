#include "backend/graph/pipeline_resources.h"

#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "backend/device/device_context.h"
#include "backend/device/log_throw.h"

namespace ostrel::backend {

void PipelineCacheEntry::put(Slot slot) {
  slots[next] = std::move(slot);
  next = (next + 1) % slots.size();
}

const PipelineCacheEntry::Slot* PipelineCacheEntry::find(const utils::ImgSize& size) const {
  for (const Slot& slot : slots) {
    // An unfilled slot holds 0 by 0; it must never serve a 0 by 0 request.
    if (slot.pipeline && slot.size == size) {
      return &slot;
    }
  }
  return nullptr;
}

PipelineResources::PipelineResources(Device& device, const std::shared_ptr<ShaderResources>& shaders)
    : device_(device), shaders_(shaders) {}

std::shared_ptr<GraphicsPipeline> PipelineResources::get_pipeline(std::string_view name, const utils::ImgSize& size) {
  auto it = cache_.find(name);
  if (it == cache_.end()) {
    // The entry goes in only once its first pipeline exists, so a failed
    // creation leaves the cache as it was.
    PipelineCacheEntry entry;
    entry.put({create_pipeline(name, size), size});
    it = cache_.emplace(std::string(name), std::move(entry)).first;
  }
  PipelineCacheEntry& entry = it->second;
  if (!entry.find(size)) {
    get_logger()->info("Creating Pipeline {}", name);
    // Replaces the oldest insertion; hits do not reorder the slots.
    entry.put({create_pipeline(name, size), size});
  }
  const PipelineCacheEntry::Slot* slot = entry.find(size);
  if (!slot) {
    throw std::runtime_error("Get PIpeline in Cache not called after checking contains");
  }
  return slot->pipeline;
}

std::shared_ptr<GraphicsPipeline> PipelineResources::create_pipeline(std::string_view name,
                                                                     const utils::ImgSize& size) {
  const shader_loader::ShaderEntry shader = shaders_->get(name);
  if (!shader.shader) {
    // The device rejected this program at load; never hand it a null shader.
    log_throw<std::runtime_error>(fmt::format("Shader {} has no program", name));
  }
  PipelineDesc desc;
  desc.primitive_type = 0;
  desc.input_layout.mode = 0;
  desc.input_layout.attributes = shader.attributes;
  desc.viewports.push_back(
      {0, 0, static_cast<std::uint32_t>(size.width), static_cast<std::uint32_t>(size.height), 0.0f, 1.0f});
  desc.shader = shader.shader;
  desc.rasterizer = {0, 0, 0.0f, 0.0f};
  desc.target_states.blend_enable = 0;
  desc.target_states.src_blend = blend_src_alpha;
  desc.target_states.dst_blend = blend_inv_src_alpha;
  desc.target_states.src_alpha_blend = blend_src_alpha;
  desc.target_states.dst_alpha_blend = blend_inv_src_alpha;
  desc.target_states.depth_compare = compare_less;
  desc.target_states.depth_enable = 1;
  return device_.create_immediate_context()->create_pipeline(desc);
}

} // namespace ostrel::backend
