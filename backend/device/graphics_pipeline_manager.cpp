/*
 * Builds pipelines into a registry and hands out handles made from the id alone. Creation turns
 * the layout description into native elements, has the device match them against the vertex
 * bytecode, makes the three state objects and stores the lot for lookup by id. Native work
 * finishes before the mutex is taken, so a creation that throws on the way uses up no id.
 */
#include "backend/device/graphics_pipeline_manager.h"

#include <stdexcept>

#include "backend/device/check_hr.h"
#include "backend/device/creation_helpers.h"
#include "backend/device/logger.h"
#include "backend/device/map_at.h"

namespace ostrel::backend {

using namespace platform;

std::vector<D3D11_INPUT_ELEMENT_DESC> GraphicsPipelineManager::input_elements(const InputLayoutDesc& layout) {
  static const char* const kSemantics[] = {"POSITION", "COLOR", "NORMAL", "TEXCOORD", "TANGENT"};
  static const DXGI_FORMAT kFormats[] = {DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_R32G32_FLOAT, DXGI_FORMAT_R32G32B32_FLOAT,
                                         DXGI_FORMAT_R32G32B32A32_FLOAT};
  std::vector<D3D11_INPUT_ELEMENT_DESC> elements;
  std::uint32_t uses[std::size(kSemantics)] = {};
  UINT offset = 0;
  for (std::size_t i = 0; i < layout.attributes.size(); ++i) {
    const InputAttribute& a = layout.attributes[i];
    // Checked before either table is indexed: semantics run from 0 to 4, formats from 0 to 3.
    if (a.semantic_type >= std::size(kSemantics) || a.format_type >= std::size(kFormats)) {
      throw std::invalid_argument("Conversion not present");
    }
    D3D11_INPUT_ELEMENT_DESC e{};
    e.SemanticName = kSemantics[a.semantic_type];
    // Repeats of a semantic are numbered in layout order: two TEXCOORD attributes get index 0 and
    // 1.
    e.SemanticIndex = uses[a.semantic_type]++;
    e.Format = kFormats[a.format_type];
    if (layout.mode == 1) {
      e.InputSlot = 0;
      e.AlignedByteOffset = offset;
      // Format code n is n + 1 four-byte floats, so codes 2, 1, 3 land at offsets 0, 12 and 20.
      offset += 4 * (a.format_type + 1);
    } else {
      // Outside mode 1 each attribute reads a slot of its own, numbered by its place in the list;
      // DrawRecorder binds in that same order.
      e.InputSlot = static_cast<UINT>(i);
      e.AlignedByteOffset = 0;
    }
    e.InputSlotClass = D3D11_INPUT_PER_VERTEX_DATA;
    e.InstanceDataStepRate = 0;
    elements.push_back(e);
  }
  return elements;
}

std::shared_ptr<GraphicsPipeline> GraphicsPipelineManager::create(const PipelineDesc& desc) {
  PipelineEntry entry;
  entry.desc = desc;
  const std::vector<D3D11_INPUT_ELEMENT_DESC> elements = input_elements(desc.input_layout);
  if (!desc.shader) {
    throw std::out_of_range("invalid map<K, T> key");
  }
  const std::string code = shaders_.vertex_bytecode(desc.shader->id);
  check_hr(device_->CreateInputLayout(elements.data(), static_cast<UINT>(elements.size()), code.data(), code.size(),
                                      entry.input_layout.put()));
  get_device_logger()->debug("Input Layout Created");
  entry.rasterizer = make_rasterizer_state(device_.get(), desc.rasterizer);
  entry.depth_stencil = make_depth_state(device_.get(), desc.target_states);
  entry.blend = make_blend_state(device_.get(), desc.target_states);
  std::uint32_t id;
  {
    std::lock_guard lock(mutex_);
    id = ++counter_;
    entries_.try_emplace(id, std::move(entry));
  }
  get_device_logger()->info("Graphics Pipeline With ID {}", id);
  return std::make_shared<GraphicsPipeline>(id);
}

PipelineEntry GraphicsPipelineManager::entry(std::uint32_t id) const {
  std::lock_guard lock(mutex_);
  return map_at(entries_, id);
}

} // namespace ostrel::backend
