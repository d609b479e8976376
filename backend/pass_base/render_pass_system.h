#pragma once
// The device's maker of standalone passes: each pass gets a new deferred
// context and records itself on it before create_pass returns.
//
// Thread rules: create_pass may be called from any thread; the pass it
// returns is used on the calling thread.
#include <functional>
#include <memory>
#include <string_view>

namespace ostrel::backend {

class DeviceDX11;
class GraphicsPipeline;
class IRenderPass;
struct RenderPassTargets;
struct PassRenderState;
template <int N> class IDeviceContext;

class IRenderPassSystem {
public:
  virtual ~IRenderPassSystem() = default;
  // A recorded pass over a new deferred context; recording failures (target
  // binding, the record callable) leave this call and free the context.
  virtual std::shared_ptr<IRenderPass> create_pass(std::string_view name,
                                                   const std::function<void(IDeviceContext<1>&)>& record,
                                                   const std::shared_ptr<GraphicsPipeline>& pipeline,
                                                   const RenderPassTargets& targets, const PassRenderState& state) = 0;
};

class RenderPassSystem : public IRenderPassSystem {
public:
  explicit RenderPassSystem(DeviceDX11& device) : device_(device) {}

  std::shared_ptr<IRenderPass> create_pass(std::string_view name, const std::function<void(IDeviceContext<1>&)>& record,
                                           const std::shared_ptr<GraphicsPipeline>& pipeline,
                                           const RenderPassTargets& targets, const PassRenderState& state) override;

private:
  DeviceDX11& device_;
};

} // namespace ostrel::backend
