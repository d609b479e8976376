#pragma once
// The pipeline state a pass applies before it draws: the pipeline's input
// layout, viewports with matching scissors, rasterizer, blend and depth
// states (the pass's own when it gives TargetStates), topology and shaders.
#include <cstdint>
#include <optional>

#include "backend/device/graphics_pipeline_manager.h"

namespace ostrel::backend {

class BoundTargets {
public:
  BoundTargets(GraphicsPipelineManager& pipelines, ShaderManager& shaders, platform::ID3D11Device* device,
               std::uint32_t pipeline_id, std::optional<TargetStates> states = std::nullopt);

  GraphicsPipelineManager& pipelines;
  ShaderManager& shaders;
  platform::com_ptr<platform::ID3D11Device> device;
  std::uint32_t pipeline_id;
  platform::com_ptr<platform::ID3D11DepthStencilState> depth_state;
  platform::com_ptr<platform::ID3D11BlendState> blend_state;
  bool has_states = false;
  std::optional<TargetStates> states;
};

// Sets the pipeline of `targets` on `context`. A primitive type other than 0:
// excpt::InvalidConfigError "Dx11 Primitive Type not Supported" (after the
// other state was set).
void apply_pipeline(const BoundTargets& targets, platform::ID3D11DeviceContext* context);

} // namespace ostrel::backend
