/*
 * Puts a pipeline's fixed-function state and shaders on a device context. The BoundTargets
 * constructor builds depth and blend states up front when the pass supplies TargetStates.
 * apply_pipeline then looks the pipeline up by id for each call and chooses between those states
 * and the pipeline's own through has_states.
 */
#include "backend/device/bound_targets.h"

#include "backend/device/creation_helpers.h"
#include "backend/device/excpt.h"
#include "backend/device/log_throw.h"

namespace ostrel::backend {

using namespace platform;

BoundTargets::BoundTargets(GraphicsPipelineManager& pipelines, ShaderManager& shaders, ID3D11Device* device,
                           std::uint32_t pipeline_id, std::optional<TargetStates> states)
    : pipelines(pipelines), shaders(shaders), device(com_ptr<ID3D11Device>::copy(device)), pipeline_id(pipeline_id),
      has_states(states.has_value()), states(states) {
  // Without TargetStates both pointers stay null, so apply_pipeline must test has_states before it
  // uses them.
  if (states) {
    depth_state = make_depth_state(device, *states);
    blend_state = make_blend_state(device, *states);
  }
}

void apply_pipeline(const BoundTargets& targets, ID3D11DeviceContext* context) {
  const PipelineEntry entry = targets.pipelines.entry(targets.pipeline_id);
  const PipelineDesc& desc = entry.desc;
  context->IASetInputLayout(entry.input_layout.get());
  std::vector<D3D11_VIEWPORT> viewports;
  std::vector<D3D11_RECT> scissors;
  for (const ViewportDesc& v : desc.viewports) {
    viewports.push_back({static_cast<FLOAT>(v.x), static_cast<FLOAT>(v.y), static_cast<FLOAT>(v.width),
                         static_cast<FLOAT>(v.height), v.min_depth, v.max_depth});
    // A rect holds edges, not a size: x = 10 and width = 100 give left 10 and right 110.
    // Rasterizer states from make_rasterizer_state enable the scissor test, so each viewport needs
    // its rect.
    scissors.push_back({static_cast<LONG>(v.x), static_cast<LONG>(v.y), static_cast<LONG>(v.x + v.width),
                        static_cast<LONG>(v.y + v.height)});
  }
  context->RSSetViewports(static_cast<UINT>(viewports.size()), viewports.data());
  context->RSSetScissorRects(static_cast<UINT>(scissors.size()), scissors.data());
  context->RSSetState(entry.rasterizer.get());
  // The null blend factor stands for 1 in all four channels, and the full mask lets every sample
  // be written.
  context->OMSetBlendState(targets.has_states ? targets.blend_state.get() : entry.blend.get(), nullptr, 0xFFFFFFFF);
  context->OMSetDepthStencilState(targets.has_states ? targets.depth_state.get() : entry.depth_stencil.get(), 1);
  // The topology set below is fixed to triangle lists, which is what type 0 selects.
  if (desc.primitive_type != 0) {
    log_throw<excpt::InvalidConfigError>("Dx11 Primitive Type not Supported");
  }
  context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  if (desc.shader) {
    const ShaderEntry shader = targets.shaders.entry(desc.shader->id);
    if (shader.vertex) {
      context->VSSetShader(shader.vertex.get(), nullptr, 0);
    }
    if (shader.geometry) {
      context->GSSetShader(shader.geometry.get(), nullptr, 0);
    }
    if (shader.pixel) {
      context->PSSetShader(shader.pixel.get(), nullptr, 0);
    }
  }
}

} // namespace ostrel::backend
