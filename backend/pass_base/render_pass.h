#pragma once
// The standalone render pass: one GPU pass recorded once, while it is made,
// on a deferred context of its own; then submitted, polled and waited for.
//
// Thread rules: a pass is made and used on one thread; its command list runs
// on the device's job thread. No lock of its own.
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/pass_base/pass_target_binder.h"

namespace ostrel::backend {

class DeferredContextImpl;
class Device;
class GraphicsPipeline;
class Texture;
template <int N> class IDeviceContext;

// The attachments of a pass, copied by value.
struct RenderPassTargets {
  std::vector<std::shared_ptr<Texture>> colours; // in render-target slot order
  std::optional<std::shared_ptr<Texture>> depth;
};

enum class RenderPassStatus : std::int32_t { not_submitted = 0, pending = 1, done = 2 };

class IRenderPass {
public:
  virtual ~IRenderPass() = default;
  virtual RenderPassTargets targets() = 0;
  // Submits the recorded command list. Once only: a second call fails in the
  // context's submit (excpt::InvalidConfigError) and keeps the first submission.
  virtual void execute() = 0;
  // Never blocks. After wait took the result: std::future_error (no_state).
  virtual RenderPassStatus status() = 0;
  // Blocks until the submitted work has run and rethrows its failure; later
  // calls return at once. Before execute: excpt::InvalidFlowError
  // "Render Pass Not Submitted".
  virtual void wait() = 0;
};

class RenderPassImpl : public IRenderPass {
public:
  using Record = std::function<void(IDeviceContext<1>&)>;

  // Records the pass on `context` (new, not begun). A failure while recording
  // (binding, the record callable) leaves the constructor, after the pass has
  // let go of the context and so of its recording slot.
  RenderPassImpl(std::string_view name, Device& device, const std::shared_ptr<DeferredContextImpl>& context,
                 const std::shared_ptr<GraphicsPipeline>& pipeline, const Record& record,
                 const RenderPassTargets& targets, const PassRenderState& state);
  // Waits for a submitted pass; a failure of its work is logged, never thrown.
  ~RenderPassImpl() override;
  RenderPassImpl(const RenderPassImpl&) = delete;
  RenderPassImpl& operator=(const RenderPassImpl&) = delete;

  RenderPassTargets targets() override;
  void execute() override;
  RenderPassStatus status() override;
  void wait() override;

private:
  void record(std::shared_ptr<DeferredContextImpl>& context);
  void take_result();

  std::string name_;
  Device* device_;
  std::shared_ptr<DeferredContextImpl> context_;
  std::shared_ptr<GraphicsPipeline> pipeline_;
  Record record_;
  RenderPassTargets targets_;
  PassRenderState state_;
  std::optional<PassTargetBinder> binder_;
  std::future<void> submission_;
  bool submitted_ = false;
};

} // namespace ostrel::backend
