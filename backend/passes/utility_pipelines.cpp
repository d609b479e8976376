/*
 * Describes and creates the pipeline for passes that cover a whole target, from a shader and the
 * target's size. Everything goes into one description, handed to a context made for this call, so
 * nothing is kept between calls.
 */
#include "backend/passes/utility_pipelines.h"

#include "backend/device/device.h"
#include "backend/device/device_context.h"

namespace ostrel::backend {

namespace {

constexpr std::uint32_t kBlendSrcAlpha = 6;
constexpr std::uint32_t kBlendInvSrcAlpha = 7;
constexpr std::uint32_t kDepthLess = 4;

} // namespace

std::shared_ptr<GraphicsPipeline> create_pass_pipeline(Device& device, const std::shared_ptr<Shader>& shader,
                                                       const utils::ImgSize& size) {
  const std::shared_ptr<IDeviceContext<0>> context = device.create_immediate_context();
  PipelineDesc desc;
  desc.primitive_type = 0;
  desc.input_layout.mode = 0;
  desc.input_layout.attributes = {{2, 0, 0}, {1, 3, 3}};
  // The size is fixed into the viewport, so a target of another size needs a pipeline of its own.
  desc.viewports = {
      {0, 0, static_cast<std::uint32_t>(size.width), static_cast<std::uint32_t>(size.height), 0.0f, 1.0f}};
  desc.shader = shader;
  desc.rasterizer = RasterizerDesc{0, 0, 0.0f, 0.0f};
  desc.target_states =
      TargetStates{0, kBlendSrcAlpha, kBlendInvSrcAlpha, kBlendSrcAlpha, kBlendInvSrcAlpha, kDepthLess, 1};
  return context->create_pipeline(desc);
}

} // namespace ostrel::backend
