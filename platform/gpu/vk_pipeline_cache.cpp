/*
 * Builds graphics pipelines on demand and hands the same one back for an equal key. A request
 * finds or adds the key's slot under a short lock, then compiles under the slot's own lock if
 * nothing is there yet. Compiling collects the shaders' descriptors, gets a shared layout for
 * them, links the stages and fills in the fixed state from the key and the description. The key
 * alone decides a hit, so the description must match it: on a hit it is not read at all. Returned
 * references stay valid until the cache is destroyed.
 */
#include "platform/gpu/vk_pipeline_cache.h"

#include <algorithm>
#include <stdexcept>

namespace ostrel::platform::vk {

namespace {

// The earlier value of h feeds into each step, so order counts: vs 1 with ps 2 should hash
// differently from vs 2 with ps 1.
template <class T> void mix(std::size_t& h, const T& v) {
  h ^= std::hash<T>{}(v) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
}

VkDescriptorType descriptor_type(BindingKind kind) {
  switch (kind) {
  case BindingKind::uniform_buffer:
    return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
  case BindingKind::sampler:
    return VK_DESCRIPTOR_TYPE_SAMPLER;
  case BindingKind::sampled_image:
    return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
  }
  return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
}

// Build-time binding shifts of the register classes: sN at 16 + N, tN at 32 + N.
std::uint32_t register_shift(BindingKind kind) {
  return kind == BindingKind::sampler ? 16u : kind == BindingKind::sampled_image ? 32u : 0u;
}

// Owns a shader module while a pipeline is being built; Vulkan allows it to be destroyed once the
// pipeline exists. Hold it by pointer, as a copy would destroy the same handle twice.
struct ModuleHolder {
  VkDevice device;
  VkShaderModule module = VK_NULL_HANDLE;
  ModuleHolder(VkDevice d, const std::vector<std::uint32_t>& words) : device(d) {
    VkShaderModuleCreateInfo ci{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
    // The size is in bytes while the vector holds 32-bit words: 100 words give 400.
    ci.codeSize = words.size() * 4;
    ci.pCode = words.data();
    if (vkCreateShaderModule(device, &ci, nullptr, &module) != VK_SUCCESS)
      throw std::runtime_error("shader module creation failed");
  }
  ~ModuleHolder() { vkDestroyShaderModule(device, module, nullptr); }
};

} // namespace

// Covers the same fields as the defaulted operator==. A field added to the key but not mixed in
// here would still compare correctly and only cost more collisions.
std::size_t PipelineKey::hash() const {
  std::size_t h = 0;
  for (std::uint64_t v : {vs, ps, gs, layout, blend, depth, raster})
    mix(h, v);
  mix(h, static_cast<int>(topology));
  for (VkFormat f : colors)
    mix(h, static_cast<int>(f));
  mix(h, static_cast<int>(depth_format));
  mix(h, static_cast<int>(samples));
  return h;
}

PipelineCache::PipelineCache(VkDevice device) : device_(device) {}

PipelineCache::~PipelineCache() {
  // A slot whose compile failed has no pipeline. Layouts are shared between pipelines, so they are
  // destroyed from their own map, once each, and not through the pipelines.
  for (auto& [key, slot] : pipelines_)
    if (slot->pipeline)
      vkDestroyPipeline(device_, slot->pipeline->pipeline, nullptr);
  for (auto& [key, l] : layouts_) {
    vkDestroyPipelineLayout(device_, l.second, nullptr);
    vkDestroyDescriptorSetLayout(device_, l.first, nullptr);
  }
}

const Pipeline& PipelineCache::get(const PipelineKey& key, const PipelineDesc& desc) {
  Slot* slot;
  {
    std::lock_guard lock(mutex_);
    // The map holds pointers to slots, so a slot keeps its address when the map grows and can be
    // used after the lock is released.
    std::unique_ptr<Slot>& held = pipelines_[key];
    if (!held)
      held = std::make_unique<Slot>();
    slot = held.get();
  }
  // Fast path without the build lock. The acquire load pairs with the release store below, so a
  // thread that sees true also sees the finished pipeline.
  if (slot->ready.load(std::memory_order_acquire))
    return *slot->pipeline;
  // Others asking for this key wait here; other keys compile meanwhile. A failed compile
  // leaves the slot empty for the next asker.
  std::lock_guard build(slot->build);
  // Checked again, because another thread may have built it while this one waited for the lock. If
  // create throws, neither the pipeline nor ready is set.
  if (!slot->pipeline) {
    slot->pipeline = std::make_unique<Pipeline>(create(key, desc));
    created_.fetch_add(1);
    slot->ready.store(true, std::memory_order_release);
  }
  return *slot->pipeline;
}

// Finds a layout by a text made of binding and type, in order: a uniform buffer (type 6) at 0 and
// a sampler (type 0) at 16 give "0:6,16:0,". The same bindings in another order get a layout of
// their own. Stage is left out of the text because each binding is made visible to all graphics
// stages.
VkPipelineLayout PipelineCache::layout_for(const std::vector<LayoutBinding>& bindings) {
  std::string name;
  for (const LayoutBinding& b : bindings)
    name += std::to_string(b.binding) + ":" + std::to_string(b.type) + ",";
  std::lock_guard lock(layouts_mutex_);
  auto it = layouts_.find(name);
  if (it != layouts_.end())
    return it->second.second;
  std::vector<VkDescriptorSetLayoutBinding> vk_bindings;
  for (const LayoutBinding& b : bindings)
    vk_bindings.push_back({b.binding, b.type, 1, VK_SHADER_STAGE_ALL_GRAPHICS, nullptr});
  VkDescriptorSetLayoutCreateInfo si{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
  // Lets descriptors be written straight into the command buffer, as Recorder::push_descriptors
  // does, with no descriptor pool or set to allocate.
  si.flags = VK_DESCRIPTOR_SET_LAYOUT_CREATE_PUSH_DESCRIPTOR_BIT_KHR;
  si.bindingCount = static_cast<std::uint32_t>(vk_bindings.size());
  si.pBindings = vk_bindings.data();
  VkDescriptorSetLayout set_layout;
  if (vkCreateDescriptorSetLayout(device_, &si, nullptr, &set_layout) != VK_SUCCESS)
    throw std::runtime_error("descriptor set layout creation failed");
  VkPipelineLayoutCreateInfo li{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
  li.setLayoutCount = 1;
  li.pSetLayouts = &set_layout;
  VkPipelineLayout layout;
  if (vkCreatePipelineLayout(device_, &li, nullptr, &layout) != VK_SUCCESS) {
    // Not in the map yet, so the destructor would not find it; it has to be released here.
    vkDestroyDescriptorSetLayout(device_, set_layout, nullptr);
    throw std::runtime_error("pipeline layout creation failed");
  }
  layouts_.emplace(name, std::make_pair(set_layout, layout));
  return layout;
}

Pipeline PipelineCache::create(const PipelineKey& key, const PipelineDesc& desc) {
  Pipeline out;
  // In the order data flows through them, which the linking below relies on. Absent stages are
  // null and skipped.
  std::vector<const SpirvModule*> stages{desc.vs, desc.gs, desc.ps};
  for (const SpirvModule* m : stages) {
    if (!m)
      continue;
    for (const ShaderBinding& b : m->bindings()) {
      std::uint64_t paired = 0;
      if (b.kind == BindingKind::sampler)
        for (const SampledPair& p : m->sampled_pairs()) {
          // Turns the binding back into a register number: image binding 35 is register 3 and sets
          // bit 3. A binding below the shift would wrap to a huge number, which the test against
          // 64 also keeps out of the shift.
          const std::uint32_t view = p.image_binding - register_shift(BindingKind::sampled_image);
          if (p.sampler_binding == b.binding && view < 64)
            paired |= std::uint64_t{1} << view;
        }
      out.bindings.push_back({stage_binding_base(m->stage()) + b.binding, descriptor_type(b.kind), m->stage(),
                              b.binding - register_shift(b.kind), paired});
    }
  }
  out.layout = layout_for(out.bindings);

  // Each stage reads its inputs where the stage before writes them.
  std::vector<std::unique_ptr<ModuleHolder>> modules;
  // These hold module handles, so the modules vector must live until the pipeline has been
  // created.
  std::vector<VkPipelineShaderStageCreateInfo> stage_infos;
  const SpirvModule* previous = nullptr;
  for (const SpirvModule* m : stages) {
    if (!m)
      continue;
    modules.push_back(
        std::make_unique<ModuleHolder>(device_, previous ? m->linked_to(previous->outputs()) : m->words()));
    VkPipelineShaderStageCreateInfo si{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO};
    si.stage = m->stage() == ShaderStage::vertex  ? VK_SHADER_STAGE_VERTEX_BIT
               : m->stage() == ShaderStage::pixel ? VK_SHADER_STAGE_FRAGMENT_BIT
                                                  : VK_SHADER_STAGE_GEOMETRY_BIT;
    si.module = modules.back()->module;
    si.pName = "main";
    stage_infos.push_back(si);
    previous = m;
  }

  std::vector<VkVertexInputAttributeDescription> attributes;
  std::vector<VkVertexInputBindingDescription> bindings;
  // Driven by what the vertex shader reads: layout elements it does not use are ignored, and an
  // input without an element throws. If several elements match, the last one wins.
  for (const ShaderVariable& in : desc.vs->inputs()) {
    const VertexElement* match = nullptr;
    if (desc.elements)
      for (const VertexElement& e : *desc.elements)
        if (e.semantic == in.semantic && e.semantic_index == in.semantic_index)
          match = &e;
    if (!match)
      throw std::runtime_error("input layout lacks " + in.semantic + std::to_string(in.semantic_index));
    attributes.push_back({in.location, match->binding, match->format, match->offset});
    // One description per vertex buffer, however many attributes read from it; the first attribute
    // seen sets its step rate. The stride of 0 is a placeholder, as strides are dynamic.
    if (std::none_of(bindings.begin(), bindings.end(), [&](auto& b) { return b.binding == match->binding; }))
      bindings.push_back(
          {match->binding, 0, match->per_instance ? VK_VERTEX_INPUT_RATE_INSTANCE : VK_VERTEX_INPUT_RATE_VERTEX});
  }
  VkPipelineVertexInputStateCreateInfo vi{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
  vi.vertexBindingDescriptionCount = static_cast<std::uint32_t>(bindings.size());
  vi.pVertexBindingDescriptions = bindings.data();
  vi.vertexAttributeDescriptionCount = static_cast<std::uint32_t>(attributes.size());
  vi.pVertexAttributeDescriptions = attributes.data();

  VkPipelineInputAssemblyStateCreateInfo ia{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
  ia.topology = key.topology;
  // Both counts stay zero, as Vulkan requires when viewports and scissors are set dynamically
  // together with their counts.
  VkPipelineViewportStateCreateInfo vp{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};

  VkPipelineRasterizationStateCreateInfo rs{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
  rs.polygonMode = desc.raster->polygon;
  rs.cullMode = desc.raster->cull;
  rs.frontFace = desc.raster->front;
  rs.depthClampEnable = desc.raster->depth_clamp;
  rs.depthBiasEnable = desc.raster->depth_bias != 0 || desc.raster->slope_bias != 0;
  rs.depthBiasConstantFactor = desc.raster->depth_bias;
  rs.depthBiasClamp = desc.raster->depth_bias_clamp;
  rs.depthBiasSlopeFactor = desc.raster->slope_bias;
  rs.lineWidth = 1.0f;

  VkPipelineMultisampleStateCreateInfo ms{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
  ms.rasterizationSamples = key.samples;
  ms.alphaToCoverageEnable = desc.blend->alpha_to_coverage;

  // The highest used target plus one, so gaps are kept: formats in targets 0 and 2 give a count of
  // 3, with target 1 left undefined.
  std::uint32_t color_count = 0;
  for (std::uint32_t i = 0; i < 8; ++i)
    if (key.colors[i] != VK_FORMAT_UNDEFINED)
      color_count = i + 1;
  VkPipelineColorBlendStateCreateInfo cb{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
  cb.attachmentCount = color_count;
  cb.pAttachments = desc.blend->targets.data();

  // A copy, so switching the tests off for a missing depth target leaves the shared state object
  // unchanged.
  VkPipelineDepthStencilStateCreateInfo ds = desc.depth->info;
  if (key.depth_format == VK_FORMAT_UNDEFINED) {
    ds.depthTestEnable = ds.depthWriteEnable = ds.stencilTestEnable = VK_FALSE;
  }

  // State listed here is not baked in and must be recorded before a draw; the Recorder setters and
  // its vertex buffer binding supply it.
  VkDynamicState dynamic[] = {VK_DYNAMIC_STATE_VIEWPORT_WITH_COUNT, VK_DYNAMIC_STATE_SCISSOR_WITH_COUNT,
                              VK_DYNAMIC_STATE_STENCIL_REFERENCE, VK_DYNAMIC_STATE_BLEND_CONSTANTS,
                              VK_DYNAMIC_STATE_VERTEX_INPUT_BINDING_STRIDE};
  VkPipelineDynamicStateCreateInfo dy{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
  dy.dynamicStateCount = static_cast<std::uint32_t>(std::size(dynamic));
  dy.pDynamicStates = dynamic;

  VkPipelineRenderingCreateInfo ri{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
  ri.colorAttachmentCount = color_count;
  ri.pColorAttachmentFormats = key.colors.data();
  ri.depthAttachmentFormat = key.depth_format;
  // Only the combined formats carry stencil; for a depth-only format the stencil attachment must
  // be undefined.
  bool stencil = key.depth_format == VK_FORMAT_D24_UNORM_S8_UINT || key.depth_format == VK_FORMAT_D32_SFLOAT_S8_UINT;
  ri.stencilAttachmentFormat = stencil ? key.depth_format : VK_FORMAT_UNDEFINED;

  VkGraphicsPipelineCreateInfo pi{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
  pi.pNext = &ri;
  pi.stageCount = static_cast<std::uint32_t>(stage_infos.size());
  pi.pStages = stage_infos.data();
  pi.pVertexInputState = &vi;
  pi.pInputAssemblyState = &ia;
  pi.pViewportState = &vp;
  pi.pRasterizationState = &rs;
  pi.pMultisampleState = &ms;
  pi.pDepthStencilState = &ds;
  pi.pColorBlendState = &cb;
  pi.pDynamicState = &dy;
  pi.layout = out.layout;
  // A failure leaves the layout in layouts_ for later use, while the modules are freed as the
  // exception unwinds.
  if (VkResult r = vkCreateGraphicsPipelines(device_, VK_NULL_HANDLE, 1, &pi, nullptr, &out.pipeline); r != VK_SUCCESS)
    throw std::runtime_error("graphics pipeline creation failed (" + std::to_string(r) + ")");
  return out;
}

} // namespace ostrel::platform::vk
