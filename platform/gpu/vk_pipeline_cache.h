#pragma once
// Graphics pipelines keyed by the state they bake in (shaders, vertex
// layout, blend/raster/depth state, target formats); viewports, scissors,
// stencil reference, blend constants and vertex strides are dynamic and stay
// out of the key. Also the push-descriptor pipeline layouts.
// Locks: `mutex_` guards the map of slots, held only to find or add one; each
// slot's `build` is held by the one thread making that slot's pipeline, so
// different pipelines compile side by side; `layouts_mutex_` guards the
// layouts. Entries live until the device goes.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <vulkan/vulkan.h>

#include "platform/gpu/spirv_module.h"

namespace ostrel::platform::vk {

struct VertexElement {
  std::string semantic;
  std::uint32_t semantic_index = 0;
  VkFormat format = VK_FORMAT_UNDEFINED;
  std::uint32_t binding = 0;
  std::uint32_t offset = 0;
  bool per_instance = false;
};

struct RasterState {
  VkPolygonMode polygon = VK_POLYGON_MODE_FILL;
  VkCullModeFlags cull = VK_CULL_MODE_BACK_BIT;
  VkFrontFace front = VK_FRONT_FACE_CLOCKWISE;
  float depth_bias = 0, depth_bias_clamp = 0, slope_bias = 0;
  bool depth_clamp = false;
};

struct DepthState {
  DepthState() { info.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO; }
  VkPipelineDepthStencilStateCreateInfo info{};
};

struct BlendState {
  bool alpha_to_coverage = false;
  std::array<VkPipelineColorBlendAttachmentState, 8> targets{};
};

// Identity of a pipeline: ids of the objects it was made from, plus formats.
struct PipelineKey {
  std::uint64_t vs = 0, ps = 0, gs = 0, layout = 0, blend = 0, depth = 0, raster = 0;
  VkPrimitiveTopology topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  std::array<VkFormat, 8> colors{};
  VkFormat depth_format = VK_FORMAT_UNDEFINED;
  VkSampleCountFlagBits samples = VK_SAMPLE_COUNT_1_BIT;
  bool operator==(const PipelineKey&) const = default;
  std::size_t hash() const;
};

struct PipelineDesc {
  const SpirvModule* vs = nullptr;
  const SpirvModule* ps = nullptr;
  const SpirvModule* gs = nullptr;
  const std::vector<VertexElement>* elements = nullptr;
  const RasterState* raster = nullptr;
  const DepthState* depth = nullptr;
  const BlendState* blend = nullptr;
};

// One descriptor the pipeline's layout has: set 0, binding stage base + register.
struct LayoutBinding {
  std::uint32_t binding;
  VkDescriptorType type;
  ShaderStage stage;
  std::uint32_t slot; // the register number
  // Samplers: bit i set when the stage samples texture register i (< 64) with it.
  std::uint64_t paired_views = 0;
};

struct Pipeline {
  VkPipeline pipeline = VK_NULL_HANDLE;
  VkPipelineLayout layout = VK_NULL_HANDLE;
  std::vector<LayoutBinding> bindings;
};

class PipelineCache {
public:
  explicit PipelineCache(VkDevice device);
  ~PipelineCache();

  // The pipeline for `key`; made from `desc` when missing. Throws
  // std::runtime_error when Vulkan refuses it.
  const Pipeline& get(const PipelineKey& key, const PipelineDesc& desc);
  // Pipelines made so far.
  std::uint64_t created() const { return created_.load(); }

private:
  struct KeyHash {
    std::size_t operator()(const PipelineKey& k) const { return k.hash(); }
  };
  // One key's pipeline, made once by the first thread that asks for it.
  struct Slot {
    std::mutex build;
    std::unique_ptr<Pipeline> pipeline; // written under `build`, then `ready` is set
    std::atomic<bool> ready{false};
  };
  VkPipelineLayout layout_for(const std::vector<LayoutBinding>& bindings);
  Pipeline create(const PipelineKey& key, const PipelineDesc& desc);

  VkDevice device_;
  std::mutex mutex_;
  std::unordered_map<PipelineKey, std::unique_ptr<Slot>, KeyHash> pipelines_;
  std::mutex layouts_mutex_;
  std::unordered_map<std::string, std::pair<VkDescriptorSetLayout, VkPipelineLayout>> layouts_;
  std::atomic<std::uint64_t> created_{0};
};

} // namespace ostrel::platform::vk
