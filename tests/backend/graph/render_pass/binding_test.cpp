// Target binding as passes see it: colour clears over several targets, the
// pass's own blend/depth state against the pipeline's, depth clears winning
// over stencil clears, a pass without targets, and the binding errors.
#include "render_pass_test_support.h"

#include "backend/device/creation_helpers.h"
#include "backend/device/deferred_context_impl.h"

namespace render_pass_test {
namespace {

using Binding = PassTest;

// Takes a pass through its whole life: recording happens in create_pass, then it is submitted and
// waited for. On return the targets can be read back. Errors from any of the steps reach the
// calling test.
std::shared_ptr<IRenderPass> run(IRenderPassSystem& passes, const std::string& name,
                                 const RenderPassImpl::Record& record,
                                 const std::shared_ptr<GraphicsPipeline>& pipeline, const RenderPassTargets& targets,
                                 const PassRenderState& state) {
  auto pass = passes.create_pass(name, record, pipeline, targets, state);
  pass->execute();
  pass->wait();
  return pass;
}

TEST_F(Binding, ColourClearReachesEveryTargetOnlyWhenSet) {
  struct Case {
    std::size_t targets;
    bool clear;
  };
  // One target and three targets with the clear, then three without it. The last case still sets a
  // clear colour, so only the flag decides whether it is used.
  for (const Case c : {Case{1, true}, Case{3, true}, Case{3, false}}) {
    RenderPassTargets targets;
    for (std::size_t i = 0; i < c.targets; ++i) {
      targets.colours.push_back(colour_target());
      // The pattern gives each pixel the known value 17, 18, 19, 255, which makes an untouched
      // target distinguishable from a cleared one.
      fill_pattern(targets.colours.back());
    }
    PassRenderState state;
    state.clear_color = {0.25f, 0.5f, 0.75f, 1.0f};
    state.clear_color_set = c.clear;
    LogCapture log("device");
    run(*passes, "Clear", {}, green_pipeline(), targets, state);
    for (const auto& target : targets.colours) {
      const auto p = pixel(target, 5, 2);
      if (c.clear) {
        // 0.25 * 255 = 63.75, 0.5 * 255 = 127.5 and 0.75 * 255 = 191.25. The tolerance of 1 allows
        // for rounding either way; an alpha of 1.0 is exactly 255.
        EXPECT_NEAR(p[0], 64, 1);
        EXPECT_NEAR(p[1], 128, 1);
        EXPECT_NEAR(p[2], 191, 1);
        EXPECT_EQ(p[3], 255);
      } else {
        EXPECT_EQ(p, (std::array<int, 4>{17, 18, 19, 255}));
      }
    }
    // An empty record callable records nothing and says nothing of it.
    EXPECT_FALSE(log.has_line("debug Recording Clear Pass"));
    EXPECT_TRUE(log.has_line("debug Executing Clear Pass"));
  }
}

// A green quad at depth 0.5 over a target cleared to dark red: red 64 shows
// the clear, green 255 the quad, both the quad blended onto the clear.
TEST_F(Binding, OwnStateAndDepthClears) {
  struct Case {
    const char* what;
    bool own;
    bool blend;
    bool depth_test;
    float earlier_depth;
    bool clear_depth;
    double depth;
    bool clear_stencil;
    int red, green;
  };
  // The quad lies at depth 0.5. It passes against a stored 1.0 and fails against 0.25, so green
  // 255 or red 64 tells which depth the test met. In the first row the pass's own state is off, so
  // its depth test is ignored and the quad is drawn despite 0.25. In the "far" row 0.25 is cleared
  // to 1.0 and the quad appears; in the "near" row 1.0 is cleared to 0.25 and it does not.
  const Case cases[] = {
      {"pipeline state: no depth test", false, false, true, 0.25f, true, 0.25, false, 0, 255},
      {"own blend one+one", true, true, false, 1.0f, false, 0.0, false, 64, 255},
      {"depth clear wins over stencil: far", true, false, true, 0.25f, true, 1.0, true, 0, 255},
      {"depth clear wins over stencil: near", true, false, true, 1.0f, true, 0.25, true, 64, 0},
      {"stencil clear leaves the depth", true, false, true, 1.0f, false, 0.0, true, 0, 255},
      {"no clear keeps the earlier depth", true, false, true, 0.25f, false, 0.0, false, 64, 0},
  };
  auto quad = make_quad(-1, 1, 0.5f);
  for (const Case& c : cases) {
    RenderPassTargets targets{{colour_target()}, depth_target()};
    // Sets the starting depth outside the pass, so that the rows without a depth clear have a
    // known value to keep.
    fill_depth(*targets.depth, c.earlier_depth);
    PassRenderState state;
    state.clear_color = {0.25f, 0.0f, 0.0f, 1.0f};
    state.clear_color_set = true;
    state.clear_depth = c.depth;
    state.clear_depth_set = c.clear_depth;
    // Needs nine bits, one more than the stencil part of the target has. The rows that clear the
    // stencil check only what happens to the depth.
    state.clear_stencil = 0x1FF;
    state.clear_stencil_set = c.clear_stencil;
    // Decides whose blend and depth settings apply: those filled in below, or those of the
    // pipeline. The clear flags above work in either case.
    state.own_blend_depth = c.own;
    state.blend_enable = c.blend;
    // With blending on, source and destination are added: red 0 + 64 and green 255 + 0, which
    // gives the 64, 255 of the second row.
    state.src_color_factor = state.dst_color_factor = state.src_alpha_factor = state.dst_alpha_factor = 1;
    state.depth_enable = c.depth_test;
    state.depth_compare = 4;
    run(
        *passes, "State", [&](IDeviceContext<1>& context) { context.draw_mesh(quad->id); }, green_pipeline(), targets,
        state);
    const auto p = pixel(targets.colours[0], 4, 4);
    EXPECT_NEAR(p[0], c.red, 1) << c.what;
    EXPECT_EQ(p[1], c.green) << c.what;
  }
}

// Without targets nothing is bound or cleared, yet the pipeline is applied:
// the record callable binds a target of its own and its draw comes out.
TEST_F(Binding, NoTargetsStillAppliesThePipeline) {
  auto target = colour_target();
  fill_pattern(target);
  auto left_half = make_quad(-1, 0, 0.5f);
  auto view = make_render_target_view(device->native_device(), device->textures.native(target->id).get());
  PassRenderState state;
  // Both clear flags are set although there is nothing to clear; they must have no effect and
  // cause no error.
  state.clear_color_set = true;
  state.clear_depth_set = true;
  auto record = [&](IDeviceContext<1>& context) {
    platform::ID3D11RenderTargetView* views[] = {view.get()};
    // The interface offers no way to bind a bare view, so the callable reaches through to the
    // native context. The draw then relies on the pipeline having been applied before the callable
    // ran.
    dynamic_cast<DeferredContextImpl&>(context).native_context()->OMSetRenderTargets(1, views, nullptr);
    context.draw_mesh(left_half->id);
  };
  run(*passes, "Bare", record, green_pipeline(), {}, state);
  // Column 1 is under the left-half quad and turns green. Column 6 is outside it and keeps the
  // pattern, which also shows that the requested clear did not happen.
  EXPECT_EQ(pixel(target, 1, 4), (std::array<int, 4>{0, 255, 0, 255}));
  EXPECT_EQ(pixel(target, 6, 4), (std::array<int, 4>{17, 18, 19, 255}));
}

// Every failure while recording leaves create_pass and gives the recording
// slot back: more failures than slots, and a good pass still runs.
TEST_F(Binding, FailuresLeaveNoSlotTaken) {
  // Rebuilds the fixture with one hardware thread to get a device with a single recording slot.
  // One lost slot is then enough to show up, and the next line confirms the count.
  make_device(1);
  ASSERT_EQ(device->slots.max(), 1u);
  auto colour = colour_target("Colour Tex");
  auto depth = depth_target("Depth Tex");
  // Shares the id of a real texture but has no views, so the failure comes from the view list and
  // not from the id lookup.
  auto no_views = std::make_shared<Texture>(colour->id, "No Views");
  auto unknown = std::make_shared<Texture>(4242, "Unknown");
  // The reverse of the texture above: it has views, so its unknown id is what makes the binding
  // fail.
  unknown->views = colour->views;
  auto pipeline = green_pipeline();

  struct Case {
    RenderPassTargets targets;
    bool throwing_record;
    std::string error;
    std::string log_line;
  };
  // The rows bind a depth texture as colour, a colour texture as depth, a colour without views and
  // an unknown depth. The last row binds correctly and fails in the callable. Rows three to five
  // expect no log line of their own, which the empty string marks.
  const Case cases[] = {
      {{{depth}, std::nullopt},
       false,
       "Bind Render Target not present ",
       "error Bind Render Target not present in create render target view for Depth Tex "},
      {{{colour}, colour}, false, "Bind Depth Stencil not present", "error Bind Depth Stencil Colour Tex"},
      {{{no_views}, std::nullopt}, false, "invalid vector subscript", ""},
      {{{colour}, unknown}, false, "invalid map<K, T> key", ""},
      {{{colour}, depth}, true, "record failed", ""},
  };
  for (const Case& c : cases) {
    LogCapture log("device");
    auto record = [&](IDeviceContext<1>&) {
      if (c.throwing_record) {
        throw std::runtime_error("record failed");
      }
    };
    try {
      // The failure comes from create_pass itself because recording takes place there. No pass
      // object is returned, so the caller has nothing to clean up.
      passes->create_pass("Bad", record, pipeline, c.targets, PassRenderState{});
      ADD_FAILURE() << "no failure for " << c.error;
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
    if (!c.log_line.empty()) {
      EXPECT_TRUE(log.has_line(c.log_line)) << c.log_line;
    }
    // Checked after each failure, since with a single slot the next create_pass could otherwise
    // wait for a slot that never comes back.
    EXPECT_EQ(device->slots.free(), 1u) << c.error;
  }
  PassRenderState state;
  state.clear_color = {0.0f, 0.0f, 1.0f, 1.0f};
  state.clear_color_set = true;
  // Uses the same colour and depth textures as the failed passes, to show that they remain usable
  // as targets. Nothing is drawn, so the blue has to come from the clear.
  auto good = passes->create_pass("Good", {}, pipeline, {{colour}, depth}, state);
  good->execute();
  good->wait();
  EXPECT_EQ(pixel(colour, 3, 3), (std::array<int, 4>{0, 0, 255, 255}));
}

} // namespace
} // namespace render_pass_test
