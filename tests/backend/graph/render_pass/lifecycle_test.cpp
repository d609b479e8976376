// The life of a standalone pass: status, execute, wait, their misuse, a pass
// without a pipeline, and what its destruction waits for.
#include "render_pass_test_support.h"

#include "backend/device/deferred_context_impl.h"
#include "backend/device/excpt.h"

namespace render_pass_test {
namespace {

using Lifecycle = PassTest;

// Requests a colour clear with full alpha and leaves the other clears and states at their
// defaults.
PassRenderState clear_to(float red, float green, float blue) {
  PassRenderState state;
  state.clear_color = {red, green, blue, 1.0f};
  state.clear_color_set = true;
  return state;
}

TEST_F(Lifecycle, StatusExecuteAndWait) {
  LogCapture log("device");
  auto quad = make_quad(-1, 1, 0.5f);
  const RenderPassTargets targets{{colour_target()}, depth_target()};
  auto pass = passes->create_pass(
      "Life", [&](IDeviceContext<1>& context) { context.draw_mesh(quad->id); }, green_pipeline(), targets,
      clear_to(0, 0, 0));
  // The line is there before execute is called: the callable has already run inside create_pass,
  // and execute only submits what was recorded.
  EXPECT_TRUE(log.has_line("debug Recording Life Pass"));
  EXPECT_EQ(pass->targets().colours, targets.colours);
  EXPECT_EQ(pass->targets().depth, targets.depth);
  EXPECT_EQ(pass->status(), RenderPassStatus::not_submitted);

  pass->execute();
  // Read once into a variable because the work may finish at any moment; two calls in one
  // condition could see two different states.
  const RenderPassStatus running = pass->status();
  EXPECT_TRUE(running == RenderPassStatus::pending || running == RenderPassStatus::done);
  // The job thread runs submissions in order: once a later pass has run, this one is done, and stays so.
  auto later = passes->create_pass("Later", {}, green_pipeline(), {{colour_target()}, std::nullopt}, clear_to(0, 0, 0));
  later->execute();
  later->wait();
  EXPECT_EQ(pass->status(), RenderPassStatus::done);
  EXPECT_EQ(pass->status(), RenderPassStatus::done);

  pass->wait();
  // A second wait is allowed and returns without error. It still writes its log line, hence the
  // count of 2.
  pass->wait();
  EXPECT_EQ(log.line_count("debug Wait Life Pass"), 2u);
  EXPECT_EQ(pixel(targets.colours[0], 4, 4), (std::array<int, 4>{0, 255, 0, 255}));
  try {
    // Waiting uses up the pass's future, so there is no state left to ask. The status can be read
    // before execute and between execute and wait, but not after a wait.
    pass->status();
    ADD_FAILURE() << "status after wait";
  } catch (const std::future_error& e) {
    EXPECT_EQ(e.code(), std::future_errc::no_state);
  }
}

TEST_F(Lifecycle, Misuse) {
  // Two logs are captured because the misuse shows in both: the pass logs its wait to "device",
  // while the flow error is logged to "backend".
  LogCapture device_log("device");
  LogCapture backend_log("backend");
  auto pass = passes->create_pass("Early", {}, green_pipeline(), {{colour_target()}, std::nullopt}, clear_to(0, 0, 0));
  try {
    pass->wait();
    ADD_FAILURE() << "wait before execute";
  } catch (const excpt::InvalidFlowError& e) {
    EXPECT_STREQ(e.what(), "Render Pass Not Submitted");
  }
  // The wait is logged before the check that rejects it, so the line appears even though the call
  // throws.
  EXPECT_TRUE(device_log.has_line("debug Wait Early Pass"));
  EXPECT_TRUE(backend_log.has_line("error Render Pass Not Submitted"));

  pass->execute();
  EXPECT_THROW(pass->execute(), excpt::InvalidConfigError);
  // The rejected second call has written its line as well, so the log counts attempts and not
  // submissions.
  EXPECT_EQ(device_log.line_count("debug Executing Early Pass"), 2u);
  // The first submission is kept.
  EXPECT_NO_THROW(pass->wait());
}

TEST_F(Lifecycle, PassWithoutPipelineRecordsNothing) {
  LogCapture log("device");
  auto target = colour_target();
  fill_pattern(target);
  bool called = false;
  auto pass = passes->create_pass(
      "Empty", [&](IDeviceContext<1>&) { called = true; }, nullptr, {{target}, std::nullopt}, clear_to(1, 1, 1));
  // Already logged by create_pass, since the missing pipeline is noticed while recording.
  EXPECT_TRUE(log.has_line("warning Render Pass with Empty G Pipeline Called"));
  EXPECT_FALSE(called);
  EXPECT_EQ(pass->status(), RenderPassStatus::not_submitted);
  // Such a pass still goes through execute and wait like any other, so callers need no special
  // case for it.
  pass->execute();
  pass->wait();
  // The pattern is still there and not white: without a pipeline even the requested clear is left
  // out.
  EXPECT_EQ(pixel(target, 0, 0), (std::array<int, 4>{17, 18, 19, 255}));
}

TEST_F(Lifecycle, DestroyingAnExecutedPassWaitsForIt) {
  LogCapture log("device");
  auto target = colour_target();
  auto pass = passes->create_pass("Gone", {}, green_pipeline(), {{target}, std::nullopt}, clear_to(0, 0, 1));
  pass->execute();
  // Releases the pass while its work may still be under way. The destructor waits, so the texture
  // can be read straight afterwards without a call to wait.
  pass.reset();
  EXPECT_TRUE(log.has_line("debug Wait Gone Pass"));
  EXPECT_EQ(pixel(target, 2, 6), (std::array<int, 4>{0, 0, 255, 255}));

  // Never executed: destroyed without waiting.
  passes->create_pass("Idle", {}, green_pipeline(), {{target}, std::nullopt}, clear_to(0, 0, 0)).reset();
  // The destructor must not wait here: with nothing submitted, a wait would be the flow error
  // shown in the misuse test.
  EXPECT_FALSE(log.has_line("debug Wait Idle Pass"));
}

// A context whose submitted work fails after it has run.
class FailingContext : public DeferredContextImpl {
public:
  using DeferredContextImpl::DeferredContextImpl;
  std::future<void> submit() override {
    std::future<void> real = DeferredContextImpl::submit();
    // The deferred policy runs the lambda on the thread that asks for the result. It first lets
    // the real work finish, then throws, so the error reaches whoever calls get. The lambda is
    // mutable because get changes the captured future, which it owns by move.
    return std::async(std::launch::deferred, [real = std::move(real)]() mutable {
      real.get();
      throw std::runtime_error("device lost");
    });
  }
};

TEST_F(Lifecycle, FailedWorkIsRethrownByWaitAndLoggedByDestruction) {
  const RenderPassTargets targets{{colour_target()}, std::nullopt};
  // Builds the pass directly and not through the pass system, because only this way can the
  // failing context be handed in.
  auto make = [&](const char* name) {
    return std::make_shared<RenderPassImpl>(name, *device, std::make_shared<FailingContext>(*device), green_pipeline(),
                                            RenderPassImpl::Record{}, targets, clear_to(0, 0, 0));
  };
  auto waited = make("Waited");
  waited->execute();
  EXPECT_THROW(waited->wait(), std::runtime_error);

  // Starts after the first pass has been dealt with, so the line looked for can only come from the
  // dropped one.
  LogCapture log("device");
  auto dropped = make("Dropped");
  dropped->execute();
  // Nobody called wait, so the destructor meets the error. It logs it with the pass's name instead
  // of letting it escape.
  dropped.reset();
  EXPECT_TRUE(log.has_line("error Render Pass Dropped failed: device lost"));
}

} // namespace
} // namespace render_pass_test
