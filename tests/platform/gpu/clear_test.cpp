// Clears of whole views are held back and done by the render pass that draws into the view
// next; every other command (a copy, a read, another pass, the end of a recording) sees them
// done first. Each case draws or copies after its clears and reads what is left.

#include <functional>
#include <string>

#include "gpu_fixture.h"

namespace ostrel::platform::test {
namespace {

// Gives each test an 8 by 8 colour target and a depth-stencil target of the same size, so that
// both can be cleared and then bound to one pass. A failed assertion in SetUp keeps the test body
// from running with null views.
class ClearTest : public GpuTest {
protected:
  void SetUp() override {
    GpuTest::SetUp();
    color = texture(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
    rtv = target_view(color.get());
    depth = texture(8, 8, DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_BIND_DEPTH_STENCIL);
    ASSERT_EQ(device->CreateDepthStencilView(depth.get(), nullptr, dsv.put()), S_OK);
    // Depth is tested but not written, so a draw leaves the cleared depth as it was. The stencil
    // test is off.
    D3D11_DEPTH_STENCIL_DESC d{TRUE, D3D11_DEPTH_WRITE_MASK_ZERO, D3D11_COMPARISON_LESS, FALSE, 0xff, 0xff, {}, {}};
    ASSERT_EQ(device->CreateDepthStencilState(&d, less.put()), S_OK);
  }

  void clear_color(ID3D11DeviceContext* ctx, float r, float g, float b) {
    const float c[4] = {r, g, b, 1};
    ctx->ClearRenderTargetView(rtv.get(), c);
  }

  // A green quad over the left half at depth `z`, tested LESS against the depth target.
  void draw_left(ID3D11DeviceContext* ctx, float z) {
    bind(ctx, ps_color.get(), rtv.get(), dsv.get(), 8, 8);
    ctx->OMSetDepthStencilState(less.get(), 0);
    // In clip space x from -1 to 0 is the left half, which is pixel columns 0 to 3 of the 8.
    auto q = quad(-1, -1, 0, 1, z, {0, 1, 0, 1});
    draw(ctx, q.get());
  }

  com_ptr<ID3D11Texture2D> color, depth;
  com_ptr<ID3D11RenderTargetView> rtv;
  com_ptr<ID3D11DepthStencilView> dsv;
  com_ptr<ID3D11DepthStencilState> less;
};

TEST_F(ClearTest, HeldClearsLeaveWhatSeparateClearsWould) {
  struct Case {
    std::string name;
    // Runs later, in the loop below, and captures by reference, so what it uses must outlive that
    // loop.
    std::function<void()> record;
    Rgba left, right;
  };
  const Rgba red = rgba(255, 0, 0, 255), blue = rgba(0, 0, 255, 255), green = rgba(0, 255, 0, 255);
  ID3D11DeviceContext* ctx = context.get();
  const Case cases[] = {
      {"cleared by the pass that draws",
       [&] {
         // Both clears are still pending when the draw comes. 0.3 is less than 0.5, so the left
         // half turns green and the right half shows the clear.
         clear_color(ctx, 1, 0, 0);
         ctx->ClearDepthStencilView(dsv.get(), D3D11_CLEAR_DEPTH, 0.5f, 0);
         draw_left(ctx, 0.3f);
       },
       green, red},
      {"the cleared depth rejects what is behind it",
       [&] {
         clear_color(ctx, 1, 0, 0);
         ctx->ClearDepthStencilView(dsv.get(), D3D11_CLEAR_DEPTH, 0.5f, 0);
         // 0.7 is not less than 0.5, so nothing is drawn. Green on the left would mean that the
         // depth clear came too late or was lost.
         draw_left(ctx, 0.7f);
       },
       red, red},
      {"the later of two clears wins",
       [&] {
         clear_color(ctx, 0, 0, 1);
         clear_color(ctx, 1, 0, 0);
         ctx->ClearDepthStencilView(dsv.get(), D3D11_CLEAR_DEPTH, 1.0f, 0);
         draw_left(ctx, 0.3f);
       },
       green, red},
      {"a clear before a pass into other targets is done first",
       [&] {
         // The next pass doesn't touch this target, so it can't take over the clear, and the blue
         // has to arrive all the same.
         clear_color(ctx, 0, 0, 1);
         auto other = texture(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
         auto other_rtv = target_view(other.get());
         bind(ctx, ps_color.get(), other_rtv.get(), nullptr, 8, 8);
         auto q = quad(-1, -1, 1, 1, 0.5f, {1, 1, 1, 1});
         draw(ctx, q.get());
       },
       blue, blue},
      {"a clear before a copy is done first",
       [&] {
         auto source = texture(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
         auto source_rtv = target_view(source.get());
         const float white[4] = {1, 1, 1, 1};
         // Two clears are pending at the copy. The white one must be done before the copy reads
         // the source, and the blue one before it writes the target; a blue clear done afterwards
         // would wipe out the copied white.
         ctx->ClearRenderTargetView(source_rtv.get(), white);
         clear_color(ctx, 0, 0, 1);
         ctx->CopyResource(color.get(), source.get());
       },
       rgba(255, 255, 255, 255), rgba(255, 255, 255, 255)},
      {"a target larger than the pass is cleared whole",
       [&] {
         clear_color(ctx, 1, 0, 0);
         // The 4 by 4 depth target limits the pass to a corner of the 8 by 8 colour target. The
         // quad covers columns 0 and 1 there, so (1, 1) is green, while (6, 6) and (7, 7) lie
         // outside the pass and must still be red.
         auto small = texture(4, 4, DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_BIND_DEPTH_STENCIL);
         com_ptr<ID3D11DepthStencilView> small_dsv;
         ASSERT_EQ(device->CreateDepthStencilView(small.get(), nullptr, small_dsv.put()), S_OK);
         ctx->ClearDepthStencilView(small_dsv.get(), D3D11_CLEAR_DEPTH, 1.0f, 0);
         bind(ctx, ps_color.get(), rtv.get(), small_dsv.get(), 4, 4);
         auto q = quad(-1, -1, 0, 1, 0.5f, {0, 1, 0, 1});
         draw(ctx, q.get());
       },
       green, red},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Black is not an expected colour in any case, so a lost clear shows up as black and not as a
    // colour left by the case before.
    clear_color(ctx, 0, 0, 0);
    // Textures made inside a case are released when it returns, before the read, so recorded
    // commands have to keep alive what they use.
    c.record();
    const Pixels p = read(color.get());
    EXPECT_EQ(p.at(1, 1), c.left);
    EXPECT_EQ(p.at(6, 6), c.right);
    EXPECT_EQ(p.at(7, 7), c.right);
  }
}

// Depth alone cleared after depth and stencil: the depth takes the new value, the stencil keeps
// its own (a stencil test EQUAL 7 passes, EQUAL 6 fails).
TEST_F(ClearTest, ADepthClearKeepsTheStencil) {
  clear_color(context.get(), 0, 0, 0);
  context->ClearDepthStencilView(dsv.get(), D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, 7);
  // The stencil argument 0 is ignored because the stencil flag is absent. If the two clears were
  // merged carelessly, the stencil would become 0 and the left quad would vanish.
  context->ClearDepthStencilView(dsv.get(), D3D11_CLEAR_DEPTH, 0.25f, 0);
  D3D11_DEPTH_STENCIL_DESC sd{FALSE, D3D11_DEPTH_WRITE_MASK_ZERO, D3D11_COMPARISON_ALWAYS, TRUE, 0xff, 0xff, {}, {}};
  // KEEP in all three places leaves the 7 in place for the second draw, and equal settings for
  // both faces make the winding of the quads irrelevant.
  sd.FrontFace =
      sd.BackFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_COMPARISON_EQUAL};
  com_ptr<ID3D11DepthStencilState> equal;
  ASSERT_EQ(device->CreateDepthStencilState(&sd, equal.put()), S_OK);
  bind(context.get(), ps_color.get(), rtv.get(), dsv.get(), 8, 8);
  auto left = quad(-1, -1, 0, 1, 0.5f, {0, 1, 0, 1}), right = quad(0, -1, 1, 1, 0.5f, {0, 1, 0, 1});
  context->OMSetDepthStencilState(equal.get(), 7);
  draw(context.get(), left.get());
  context->OMSetDepthStencilState(equal.get(), 6);
  draw(context.get(), right.get());
  const Pixels p = read(color.get());
  EXPECT_EQ(p.at(1, 1), rgba(0, 255, 0, 255));
  EXPECT_EQ(p.at(6, 6), rgba(0, 0, 0, 255));
  const Pixels d = read(depth.get());
  // The low 24 bits hold the depth and the high 8 the stencil. 0.25 * 0xffffff is 4194303.75, so
  // the margin of 2 allows for rounding.
  EXPECT_NEAR(double(d.u32(4, 4) & 0xffffff), 0.25 * 0xffffff, 2.0);
}

// A deferred recording that only clears still clears when it is executed.
TEST_F(ClearTest, ARecordingOfClearsAloneClearsWhenExecuted) {
  com_ptr<ID3D11DeviceContext> deferred;
  ASSERT_EQ(device->CreateDeferredContext(0, deferred.put()), S_OK);
  clear_color(deferred.get(), 0, 0, 1);
  com_ptr<ID3D11CommandList> list;
  // No draw follows the clear in this recording, so finishing the list is the last chance to put
  // the clear into it.
  ASSERT_EQ(deferred->FinishCommandList(FALSE, list.put()), S_OK);
  // Issued after the blue was recorded but before the list is executed, so blue must win:
  // execution order counts, not recording order.
  clear_color(context.get(), 1, 0, 0);
  context->ExecuteCommandList(list.get(), FALSE);
  EXPECT_EQ(read(color.get()).at(3, 3), rgba(0, 0, 255, 255));
}

} // namespace
} // namespace ostrel::platform::test
