#include "backend/pass_base/render_pass_system.h"

#include "backend/device/deferred_context_impl.h"
#include "backend/device/device_dx11.h"
#include "backend/device/device_object_makers.h"
#include "backend/pass_base/render_pass.h"

namespace ostrel::backend {

namespace {

std::shared_ptr<IRenderPassSystem> make_render_pass_system(DeviceDX11& device) {
  return std::make_shared<RenderPassSystem>(device);
}

const bool installed = (install_render_pass_system_maker(&make_render_pass_system), true);

} // namespace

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

// What the pass base's users are linked with -u on: it keeps this file, and
// so the installation above, in every program that links the pass base.
extern "C" bool kelvo_render_pass_system_maker() { return ostrel::backend::installed; }
