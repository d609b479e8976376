/*
 * Records a pass inside its constructor, hands the finished recording over in execute and learns
 * the outcome through a future. The calls go in the order construct, execute, then status or wait;
 * the destructor waits if nobody did. submitted_ tells whether execute succeeded, while the
 * validity of submission_ tells whether the result is still to be collected.
 */
#include "backend/pass_base/render_pass.h"

#include <chrono>
#include <exception>
#include <utility>

#include "backend/device/deferred_context_impl.h"
#include "backend/device/excpt.h"
#include "backend/device/log_throw.h"
#include "backend/device/logger.h"

namespace ostrel::backend {

namespace {

// Lets go of a begun recording unless it was ended: the recording, and the
// device slot it holds, go with the context's last reference. Without this a
// failed pass would keep its slot and later begins would wait forever.
class RecordingGuard {
public:
  // Holds a reference to the caller's pointer and not a copy, so the reset in the destructor
  // empties the pass's own context_. A copy would leave that reference alive.
  explicit RecordingGuard(std::shared_ptr<DeferredContextImpl>& context) : context_(context) {}
  ~RecordingGuard() {
    if (!ended_) {
      context_.reset();
    }
  }
  RecordingGuard(const RecordingGuard&) = delete;
  RecordingGuard& operator=(const RecordingGuard&) = delete;

  // The flag is set only after end() returns, so a failing end() still lets the context go.
  void end() {
    context_->end();
    ended_ = true;
  }

private:
  std::shared_ptr<DeferredContextImpl>& context_;
  bool ended_ = false;
};

} // namespace

RenderPassImpl::RenderPassImpl(std::string_view name, Device& device,
                               const std::shared_ptr<DeferredContextImpl>& context,
                               const std::shared_ptr<GraphicsPipeline>& pipeline, const Record& record,
                               const RenderPassTargets& targets, const PassRenderState& state)
    : name_(name), device_(&device), context_(context), pipeline_(pipeline), record_(record), targets_(targets),
      state_(state) {
  // The binder refuses an empty pipeline, so none is made then, and record() returns before it
  // would use one.
  if (pipeline_) {
    binder_.emplace(*device_, pipeline_, state_);
  }
  // The parameter named record hides the method, hence this->. It comes last because recording
  // uses the members set up above.
  this->record(context_);
}

RenderPassImpl::~RenderPassImpl() {
  if (!submitted_) {
    return;
  }
  try {
    log_debug_name("Wait {} Pass", name_);
    take_result();
  } catch (const std::exception& e) {
    get_device_logger()->error("Render Pass {} failed: {}", name_, e.what());
  } catch (...) {
    get_device_logger()->error("Render Pass {} failed", name_);
  }
}

void RenderPassImpl::record(std::shared_ptr<DeferredContextImpl>& context) {
  RecordingGuard guard(context);
  context->begin();
  // Captures the pipeline and not this, so the callable keeps the pipeline alive and does not
  // depend on the pass.
  context->set_pipeline_source([pipeline = pipeline_] { return pipeline; });
  // The recording is still ended properly, but no target is bound or cleared and the record
  // callable is not run.
  if (!pipeline_) {
    get_device_logger()->warn("Render Pass with Empty G Pipeline Called");
    guard.end();
    return;
  }
  {
    const auto native = platform::com_ptr<platform::ID3D11DeviceContext>::copy(context->native_context());
    binder_->bind_targets(native, targets_.colours, targets_.depth.value_or(nullptr));
    // An empty callable is allowed; the pass then only binds and clears its targets.
    if (record_) {
      log_debug_name("Recording {} Pass", name_);
      record_(*context);
    }
    guard.end();
  }
}

RenderPassTargets RenderPassImpl::targets() { return targets_; }

void RenderPassImpl::execute() {
  log_debug_name("Executing {} Pass", name_);
  // Both members change only after submit has returned, so a call that throws leaves them as they
  // were.
  std::future<void> submission = context_->submit();
  submission_ = std::move(submission);
  submitted_ = true;
}

RenderPassStatus RenderPassImpl::status() {
  if (!submitted_) {
    return RenderPassStatus::not_submitted;
  }
  // Waiting on a future whose result was taken is undefined behaviour, so this case is turned into
  // an exception first.
  if (!submission_.valid()) {
    throw std::future_error(std::future_errc::no_state);
  }
  return submission_.wait_for(std::chrono::seconds(0)) == std::future_status::ready ? RenderPassStatus::done
                                                                                    : RenderPassStatus::pending;
}

void RenderPassImpl::wait() {
  log_debug_name("Wait {} Pass", name_);
  if (!submitted_) {
    log_throw<excpt::InvalidFlowError>("Render Pass Not Submitted");
  }
  take_result();
}

// get() blocks, rethrows the failure and leaves the future invalid. A failure is therefore
// reported once: after wait() has thrown it, the destructor finds nothing to collect.
void RenderPassImpl::take_result() {
  if (submission_.valid()) {
    submission_.get();
  }
}

} // namespace ostrel::backend
