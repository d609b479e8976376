#include "backend/device/render_pass_system.h"

#include "backend/device/deferred_context_impl.h"
#include "backend/device/device_dx11.h"
#include "backend/graph/render_pass.h"

namespace ostrel::backend {

std::shared_ptr<IRenderPassSystem> DeviceDX11::create_render_pass_system() {
  return std::make_shared<RenderPassSystem>(*this);
}

std::shared_ptr<IRenderPass> RenderPassSystem::create_pass(std::string_view name,
                                                           const std::function<void(IDeviceContext<1>&)>& record,
                                                           const std::shared_ptr<GraphicsPipeline>& pipeline,
                                                           const RenderPassTargets& targets,
                                                           const PassRenderState& state) {
  // The pass holds the only reference to its context, so a pass that fails
  // while recording takes the context and its recording slot with it.
  return std::make_shared<RenderPassImpl>(
      name, device_, std::static_pointer_cast<DeferredContextImpl>(device_.create_deferred_context()), pipeline, record,
      targets, state);
}

} // namespace ostrel::backend
