#pragma once
// The pipeline registry: input layout and states per pipeline id. Entries
// live as long as the device.
//
// Lock: `mutex_` guards `entries_` and `counter_`.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "backend/device/resource_descs.h"
#include "backend/device/shader_manager.h"

namespace ostrel::backend {

struct PipelineEntry {
  PipelineDesc desc;
  platform::com_ptr<platform::ID3D11InputLayout> input_layout;
  platform::com_ptr<platform::ID3D11RasterizerState> rasterizer;
  platform::com_ptr<platform::ID3D11DepthStencilState> depth_stencil;
  platform::com_ptr<platform::ID3D11BlendState> blend;
};

class GraphicsPipelineManager {
public:
  GraphicsPipelineManager(ShaderManager& shaders, platform::ID3D11Device* device)
      : shaders_(shaders), device_(platform::com_ptr<platform::ID3D11Device>::copy(device)) {}
  GraphicsPipelineManager(const GraphicsPipelineManager&) = delete;
  GraphicsPipelineManager& operator=(const GraphicsPipelineManager&) = delete;

  // Builds the input layout against the shader's vertex program and the
  // states; the first id is 1.
  std::shared_ptr<GraphicsPipeline> create(const PipelineDesc& desc);
  // A copy; std::out_of_range "invalid map<K, T> key" when unknown.
  PipelineEntry entry(std::uint32_t id) const;

  // The native input elements of a layout (semantic names are static strings).
  // Unknown semantics or formats: std::invalid_argument "Conversion not present".
  static std::vector<platform::D3D11_INPUT_ELEMENT_DESC> input_elements(const InputLayoutDesc& layout);

private:
  ShaderManager& shaders_;
  platform::com_ptr<platform::ID3D11Device> device_;
  mutable std::mutex mutex_;
  std::map<std::uint32_t, PipelineEntry> entries_;
  std::uint32_t counter_ = 0;
};

} // namespace ostrel::backend
