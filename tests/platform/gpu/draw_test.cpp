// Offscreen drawing: clears, conventions, exact UNORM values, blending,
// depth, scissor.

#include "gpu_fixture.h"

namespace ostrel::platform::test {
namespace {

// Checks that byte values survive a round trip through an 8-bit UNORM target, first by clearing
// and then by drawing. The target is 256 pixels wide, so the drawn pass can expect column x to
// hold x in red and 255 - x in green, covering each byte value once.
TEST_F(GpuTest, ClearAndDrawnIdsSurviveReadBackExactly) {
  auto t = texture(256, 2, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE);
  auto rtv = target_view(t.get());
  // The values sit at both ends of the byte range and around its middle, where a rounding slip
  // would show. For k = 127 the clear colour is 127/255 and 128/255, which must read back as
  // exactly 127 and 128.
  for (int k : {0, 1, 127, 128, 254, 255}) {
    float c[4] = {k / 255.0f, (255 - k) / 255.0f, 0, 1};
    context->ClearRenderTargetView(rtv.get(), c);
    EXPECT_EQ(read(t.get()).at(3, 1), rgba(k, 255 - k, 0, 255)) << k;
  }
  bind(context.get(), ps_id.get(), rtv.get(), nullptr, 256, 2);
  auto q = quad(-1, -1, 1, 1, 0.5f, {1, 1, 1, 1});
  draw(context.get(), q.get());
  Pixels p = read(t.get());
  for (int x = 0; x < 256; ++x)
    ASSERT_EQ(p.at(x, 0), rgba(x, 255 - x, 0, 255)) << x;
}

// Drives one draw through a texture, a sampler and a constant buffer in each shader stage. Red is
// halved by the vertex constants and green by the pixel constants, so a mix-up between the two b0
// slots would change the wrong channel.
TEST_F(GpuTest, TriangleWithConstantBuffersTextureAndSampler) {
  // 4x4 texels, drawn 1:1 so point sampling returns each texel once.
  std::vector<std::uint8_t> texels(4 * 4 * 4);
  for (int i = 0; i < 16; ++i) {
    texels[i * 4 + 0] = std::uint8_t(i * 16);
    texels[i * 4 + 1] = std::uint8_t(255 - i * 16);
    texels[i * 4 + 2] = 200;
    texels[i * 4 + 3] = 255;
  }
  D3D11_TEXTURE2D_DESC td{
      4, 4, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
  // The row pitch is 16 bytes: 4 texels of 4 bytes, with no padding.
  D3D11_SUBRESOURCE_DATA init{texels.data(), 16, 0};
  com_ptr<ID3D11Texture2D> source;
  ASSERT_EQ(device->CreateTexture2D(&td, &init, source.put()), S_OK);
  com_ptr<ID3D11ShaderResourceView> srv;
  ASSERT_EQ(device->CreateShaderResourceView(source.get(), nullptr, srv.put()), S_OK);
  auto sampler = this->sampler(D3D11_FILTER_MIN_MAG_MIP_POINT);
  // The pixel program's b0 halves green; the vertex program's b0 halves red.
  float material[4] = {1, 0.5f, 1, 1};
  auto ps_cb = buffer(D3D11_BIND_CONSTANT_BUFFER, 16, material);
  // The first two floats shift the position, the next two scale it and the last four multiply the
  // vertex colour. Here the position stays as it is and red is multiplied by 0.5.
  float vs_data[8] = {0, 0, 1, 1, 0.5f, 1, 1, 1};
  // Overwrites the fixture's shared constants in place. bind() puts this same buffer in vertex
  // slot 0, so the new values apply to the draw below.
  context->UpdateSubresource(transform.get(), 0, nullptr, vs_data, 0, 0);

  auto t = texture(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
  auto rtv = target_view(t.get());
  float clear[4] = {0, 0, 0, 0};
  context->ClearRenderTargetView(rtv.get(), clear);
  bind(context.get(), ps_texture.get(), rtv.get(), nullptr, 4, 4);
  ID3D11Buffer* cb = ps_cb.get();
  ID3D11ShaderResourceView* view = srv.get();
  ID3D11SamplerState* s = sampler.get();
  context->PSSetConstantBuffers(0, 1, &cb);
  context->PSSetShaderResources(0, 1, &view);
  context->PSSetSamplers(0, 1, &s);
  // One triangle: the upper-left half of the target (clockwise on screen).
  auto q = quad(-1, -1, 1, 1, 0.5f, {1, 1, 1, 1});
  // Three vertices give the first triangle of the quad: top left, top right, bottom left. Pixels
  // with x + y below 3 have their centres inside it. Those with x + y equal to 3 lie exactly on
  // the slanted edge and are not sampled by the checks.
  draw(context.get(), q.get(), 3);
  Pixels p = read(t.get());
  // Texel i holds red i * 16 and green 255 - i * 16, and both are halved, green rounding up. At
  // (1,1), i is 5: red 80 becomes 40, and green 175 becomes 87.5, so 88 is expected. The tolerance
  // of 1 below absorbs either rounding.
  auto expect = [&](int x, int y) {
    int i = y * 4 + x;
    return rgba(i * 8, (255 - i * 16 + 1) / 2, 200, 255);
  };
  for (auto [x, y] : {std::pair{0, 0}, {2, 0}, {0, 2}, {1, 1}}) {
    Rgba got = p.at(x, y), want = expect(x, y);
    for (int c = 0; c < 4; ++c)
      EXPECT_NEAR(got[c], want[c], 1) << x << "," << y << " channel " << c;
  }
  EXPECT_EQ(p.at(3, 3), rgba(0, 0, 0, 0)) << "lower-right half stays clear";
}

// Pins down two conventions: clip-space y points up while row 0 of a read-back is the top, and
// counter-clockwise triangles are dropped. No rasterizer state is set, so the D3D11 default
// applies, which culls back faces and treats clockwise as front.
TEST_F(GpuTest, RowZeroIsTopAndCounterClockwiseIsCulled) {
  auto t = texture(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
  auto rtv = target_view(t.get());
  float clear[4] = {0, 0, 0, 0};
  context->ClearRenderTargetView(rtv.get(), clear);
  bind(context.get(), ps_color.get(), rtv.get(), nullptr, 4, 4);
  // Clip y from 0 to 1 is the upper half, which is rows 0 and 1 of the 4-row target.
  auto top = quad(-1, 0, 1, 1, 0.5f, {1, 0, 0, 1});
  draw(context.get(), top.get());
  // The same triangle wound the other way is a back face.
  Vertex ccw[3] = {
      {{-1, -1, 0.5f}, {0, 1, 0, 1}, {}}, {{1, -1, 0.5f}, {0, 1, 0, 1}, {}}, {{1, 0, 0.5f}, {0, 1, 0, 1}, {}}};
  auto back = buffer(D3D11_BIND_VERTEX_BUFFER, sizeof(ccw), ccw);
  draw(context.get(), back.get(), 3);
  Pixels p = read(t.get());
  EXPECT_EQ(p.at(1, 0), rgba(255, 0, 0, 255));
  // This pixel and (3,3) both have their centres inside the counter-clockwise triangle. At (3,3)
  // the centre is x = 0.75, y = -0.75, while the slanted edge there is at y = -0.125. They would
  // be green if the triangle were not culled.
  EXPECT_EQ(p.at(1, 3), rgba(0, 0, 0, 0));
  EXPECT_EQ(p.at(3, 3), rgba(0, 0, 0, 0));
}

// One blend setup and the pixel it must produce. The same two factors serve colour and alpha, so
// they have to be factors that D3D11 accepts for alpha, which rules out the _COLOR ones.
struct BlendCase {
  const char* name;
  BOOL enable;
  D3D11_BLEND src, dst;
  Rgba expected;
};

// Each expected channel is source * src + destination * dst, clamped to 1 and scaled to 255. For
// "alpha", red is 1.0 * 0.5 + 0.2 * 0.5 = 0.6, giving 153. For "additive", red is 1.2, which
// clamps to 255, and green is 0.9, giving 230.
TEST_F(GpuTest, BlendModes) {
  // Destination (0.2, 0.4, 0.6, 1.0), source (1.0, 0.5, 0.0, 0.5).
  const BlendCase cases[] = {
      {"off", FALSE, D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_INV_SRC_ALPHA, rgba(255, 128, 0, 128)},
      {"alpha", TRUE, D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_INV_SRC_ALPHA, rgba(153, 115, 77, 191)},
      {"additive", TRUE, D3D11_BLEND_ONE, D3D11_BLEND_ONE, rgba(255, 230, 153, 255)},
  };
  auto t = texture(2, 2, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
  auto rtv = target_view(t.get());
  auto q = quad(-1, -1, 1, 1, 0.5f, {1, 0.5f, 0, 0.5f});
  for (const BlendCase& c : cases) {
    D3D11_BLEND_DESC bd{};
    bd.RenderTarget[0] = {
        c.enable, c.src, c.dst, D3D11_BLEND_OP_ADD, c.src, c.dst, D3D11_BLEND_OP_ADD, D3D11_COLOR_WRITE_ENABLE_ALL};
    com_ptr<ID3D11BlendState> blend;
    ASSERT_EQ(device->CreateBlendState(&bd, blend.put()), S_OK);
    float dst[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    // The target is shared by the cases, so the destination colour has to be restored before each
    // draw; otherwise a case would blend over the previous result.
    context->ClearRenderTargetView(rtv.get(), dst);
    bind(context.get(), ps_color.get(), rtv.get(), nullptr, 2, 2);
    context->OMSetBlendState(blend.get(), nullptr, 0xffffffff);
    draw(context.get(), q.get());
    Rgba got = read(t.get()).at(1, 1);
    // Several results fall between two bytes, such as 0.3 * 255 = 76.5, so a difference of one
    // step either way is accepted.
    for (int ch = 0; ch < 4; ++ch)
      EXPECT_NEAR(got[ch], c.expected[ch], 1) << c.name << " channel " << ch;
  }
}

// Adds an 8x8 colour target and a matching depth buffer to the GPU fixture. Each test starts with
// black, transparent colour and with depth at the far value 1.0, so the first LESS draw at a
// smaller depth passes.
class DepthTest : public GpuTest {
protected:
  void SetUp() override {
    // The base set-up has to run first, because it creates the device and context that the lines
    // below use.
    GpuTest::SetUp();
    color = texture(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
    rtv = target_view(color.get());
    depth = texture(8, 8, DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_BIND_DEPTH_STENCIL);
    ASSERT_EQ(device->CreateDepthStencilView(depth.get(), nullptr, dsv.put()), S_OK);
    float black[4] = {0, 0, 0, 0};
    context->ClearRenderTargetView(rtv.get(), black);
    context->ClearDepthStencilView(dsv.get(), D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, 0);
  }
  // Builds a state that tests depth with `f` and writes depth where the test passes. Stencil
  // testing is switched off, so the stencil operations and the reference value given at bind time
  // have no influence on the outcome.
  com_ptr<ID3D11DepthStencilState> depth_state(D3D11_COMPARISON_FUNC f) {
    D3D11_DEPTH_STENCIL_DESC d{TRUE, D3D11_DEPTH_WRITE_MASK_ALL, f, FALSE, 0xff, 0xff, {}, {}};
    d.FrontFace =
        d.BackFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_INCR, D3D11_STENCIL_OP_KEEP, D3D11_COMPARISON_ALWAYS};
    com_ptr<ID3D11DepthStencilState> s;
    EXPECT_EQ(device->CreateDepthStencilState(&d, s.put()), S_OK);
    return s;
  }
  com_ptr<ID3D11Texture2D> color, depth;
  com_ptr<ID3D11RenderTargetView> rtv;
  com_ptr<ID3D11DepthStencilView> dsv;
};

// Mimics a depth pre-pass followed by an additive lighting pass. The EQUAL pass must hit just the
// pixels whose stored depth came from the LESS pass, which needs equal geometry to yield
// bit-identical depth in both passes.
TEST_F(DepthTest, EqualPassAddsOnlyWhereTheLessPassDrew) {
  auto less = depth_state(D3D11_COMPARISON_LESS), equal = depth_state(D3D11_COMPARISON_EQUAL);
  auto left = quad(-1, -1, 0, 1, 0.3f, {1, 0, 0, 1});
  auto right_far = quad(0, -1, 1, 1, 0.3f, {0, 0, 1, 1});
  bind(context.get(), ps_color.get(), rtv.get(), dsv.get(), 8, 8);
  context->OMSetDepthStencilState(less.get(), 1);
  draw(context.get(), left.get());
  // Behind the left quad: rejected by LESS.
  auto behind = quad(-1, -1, 0, 1, 0.6f, {0, 0, 1, 1});
  draw(context.get(), behind.get());

  auto add = additive_blend();
  // bind() leaves the blend and depth states alone, so both can be swapped here without binding
  // the program and targets again.
  context->OMSetBlendState(add.get(), nullptr, 0xffffffff);
  context->OMSetDepthStencilState(equal.get(), 1);
  // Same rectangle and z as the first quad, so its depth equals the stored 0.3. Its alpha is 0, so
  // adding (0, 1, 0, 0) to (1, 0, 0, 1) gives opaque yellow.
  auto left_again = quad(-1, -1, 0, 1, 0.3f, {0, 1, 0, 0});
  draw(context.get(), left_again.get());
  draw(context.get(), right_far.get()); // depth there is still 1.0: EQUAL fails
  Pixels p = read(color.get());
  // Had the quad at 0.6 passed, this pixel would be blue: it would have replaced the red, and its
  // stored depth would make the EQUAL draw fail.
  EXPECT_EQ(p.at(1, 4), rgba(255, 255, 0, 255));
  EXPECT_EQ(p.at(6, 4), rgba(0, 0, 0, 0));
}

// Shows that the depth output by the pixel program replaces the interpolated one. The quad lies at
// 0.9 but writes 0.25, and a later quad at 0.5 tells the two apart: it is behind 0.25 but in front
// of 0.9.
TEST_F(DepthTest, PixelProgramWritesDepth) {
  auto less = depth_state(D3D11_COMPARISON_LESS);
  bind(context.get(), ps_depth.get(), rtv.get(), dsv.get(), 8, 8);
  context->OMSetDepthStencilState(less.get(), 1);
  auto q = quad(-1, -1, 1, 1, 0.9f, {1, 0, 0, 0.25f}); // alpha is the written depth
  draw(context.get(), q.get());
  Pixels d = read(depth.get());
  ASSERT_EQ(d.bytes, 4u);
  // The low 24 bits hold the depth and the top 8 the stencil, so the mask drops the stencil. The
  // expected value is about 4194304, with two steps of slack for rounding.
  EXPECT_NEAR(double(d.u32(4, 4) & 0xffffff), 0.25 * 0xffffff, 2.0);
  // Geometry at 0.5 is behind the written 0.25.
  bind(context.get(), ps_color.get(), rtv.get(), dsv.get(), 8, 8);
  auto mid = quad(-1, -1, 1, 1, 0.5f, {0, 1, 0, 1});
  draw(context.get(), mid.get());
  // Green here would mean that the depth test had used the geometry's 0.9. The depth state set
  // earlier still applies, since the second bind() does not reset it.
  EXPECT_EQ(read(color.get()).at(4, 4), rgba(255, 0, 0, 255));
}

// Clears a depth texture through a depth view, then samples it through a colour-style view of the
// same memory. The texture is typeless because D3D11 needs that for one resource to carry both
// view formats.
TEST_F(GpuTest, SampledDepthTargetReadsDepthInRed) {
  auto d = texture(4, 4, DXGI_FORMAT_R24G8_TYPELESS, D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_SHADER_RESOURCE);
  D3D11_DEPTH_STENCIL_VIEW_DESC dd{DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_DSV_DIMENSION_TEXTURE2D, 0, {}};
  com_ptr<ID3D11DepthStencilView> dsv;
  ASSERT_EQ(device->CreateDepthStencilView(d.get(), &dd, dsv.put()), S_OK);
  D3D11_SHADER_RESOURCE_VIEW_DESC sd{DXGI_FORMAT_R24_UNORM_X8_TYPELESS, D3D11_SRV_DIMENSION_TEXTURE2D, {}};
  // Starts at mip 0 and exposes one level.
  sd.Texture2D = {0, 1};
  com_ptr<ID3D11ShaderResourceView> srv;
  ASSERT_EQ(device->CreateShaderResourceView(d.get(), &sd, srv.put()), S_OK);
  context->ClearDepthStencilView(dsv.get(), D3D11_CLEAR_DEPTH, 0.25f, 0);

  auto t = texture(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
  auto rtv = target_view(t.get());
  // No depth view is bound for this draw. D3D11 does not let a resource be a writable depth target
  // and a shader input at the same time.
  bind(context.get(), ps_sample_depth.get(), rtv.get(), nullptr, 4, 4);
  ID3D11ShaderResourceView* view = srv.get();
  context->PSSetShaderResources(3, 1, &view);
  auto q = quad(-1, -1, 1, 1, 0.5f, {1, 1, 1, 1});
  draw(context.get(), q.get());
  // A depth of 0.25 becomes 63.75 in an 8-bit channel, which rounds to 64.
  EXPECT_EQ(read(t.get()).at(2, 2), rgba(64, 0, 0, 255));
}

// One scissor setup with the pixels that must be drawn (`inside`) and those that must keep the
// clear colour (`outside`). The right and bottom edges of `rect` are exclusive.
struct ScissorCase {
  const char* name;
  BOOL enable;
  D3D11_RECT rect;
  std::vector<std::pair<UINT, UINT>> inside, outside;
};

TEST_F(GpuTest, ScissorRectangles) {
  // {1, 1, 3, 3} covers columns and rows 1 and 2, so (3,3) is already outside. A rectangle
  // reaching past the target is cut to it: {-5, -5, 2, 1} leaves (0,0) and (1,0). With equal left
  // and right edges nothing is drawn, and a disabled scissor ignores its rectangle.
  const ScissorCase cases[] = {
      {"disabled", FALSE, {1, 1, 2, 2}, {{0, 0}, {3, 3}}, {}},
      {"inner", TRUE, {1, 1, 3, 3}, {{1, 1}, {2, 2}}, {{0, 0}, {3, 3}, {0, 2}}},
      {"negative origin", TRUE, {-5, -5, 2, 1}, {{0, 0}, {1, 0}}, {{2, 0}, {0, 1}}},
      {"empty", TRUE, {2, 2, 2, 3}, {}, {{2, 2}, {0, 0}}},
  };
  auto t = texture(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
  auto rtv = target_view(t.get());
  auto q = quad(-1, -1, 1, 1, 0.5f, {1, 1, 1, 1});
  for (const ScissorCase& c : cases) {
    D3D11_RASTERIZER_DESC rd{D3D11_FILL_SOLID, D3D11_CULL_NONE, FALSE, 0, 0, 0, TRUE, c.enable, FALSE, FALSE};
    com_ptr<ID3D11RasterizerState> rs;
    ASSERT_EQ(device->CreateRasterizerState(&rd, rs.put()), S_OK);
    float clear[4] = {0, 0, 0, 0};
    // The previous case's rectangle is still set at this point, but D3D11 clears ignore the
    // scissor, so the whole target is reset.
    context->ClearRenderTargetView(rtv.get(), clear);
    bind(context.get(), ps_color.get(), rtv.get(), nullptr, 4, 4);
    context->RSSetState(rs.get());
    context->RSSetScissorRects(1, &c.rect);
    draw(context.get(), q.get());
    Pixels p = read(t.get());
    for (auto [x, y] : c.inside)
      EXPECT_EQ(p.at(x, y), rgba(255, 255, 255, 255)) << c.name << " " << x << "," << y;
    for (auto [x, y] : c.outside)
      EXPECT_EQ(p.at(x, y), rgba(0, 0, 0, 0)) << c.name << " " << x << "," << y;
  }
}

} // namespace
} // namespace ostrel::platform::test

namespace ostrel::platform::test {
namespace {

// Two draws recorded back to back, each after its own constant update: each
// must see its own contents (the buffer is renamed, not overwritten).
TEST_F(GpuTest, ConstantUpdatesBetweenDrawsAreSeenByEachDraw) {
  // Both ways of replacing a buffer's contents are tried. They need different usages:
  // WRITE_DISCARD mapping requires a dynamic buffer with CPU write access, while UpdateSubresource
  // requires a non-dynamic one.
  enum class Update { update_subresource, map_discard };
  for (Update how : {Update::update_subresource, Update::map_discard}) {
    const bool dynamic = how == Update::map_discard;
    auto cb = buffer(D3D11_BIND_CONSTANT_BUFFER, 32, nullptr, dynamic ? D3D11_USAGE_DYNAMIC : D3D11_USAGE_DEFAULT,
                     dynamic ? UINT(D3D11_CPU_ACCESS_WRITE) : 0u);
    auto t = texture(2, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
    auto rtv = target_view(t.get());
    bind(context.get(), ps_color.get(), rtv.get(), nullptr, 2, 1);
    ID3D11Buffer* b = cb.get();
    // Has to follow bind(), which puts the fixture's own constants in this slot.
    context->VSSetConstantBuffers(0, 1, &b);
    auto q = quad(-1, -1, 1, 1, 0.5f, {1, 1, 1, 1});
    // Each set squeezes the full-screen quad to half width and shifts it. With scale 0.5 and shift
    // -0.5, x from -1 to 1 becomes -1 to 0, the left pixel, in red; shift 0.5 gives the right
    // pixel, in blue. If both draws saw the second set, the left pixel would not be drawn.
    const float halves[2][8] = {{-0.5f, 0, 0.5f, 1, 1, 0, 0, 1}, {0.5f, 0, 0.5f, 1, 0, 0, 1, 1}};
    for (const auto& data : halves) {
      if (dynamic) {
        D3D11_MAPPED_SUBRESOURCE m;
        ASSERT_EQ(context->Map(cb.get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &m), S_OK);
        // `data` is a reference to an array of 8 floats, so sizeof gives the full 32 bytes and not
        // a pointer's size.
        std::memcpy(m.pData, data, sizeof(data));
        context->Unmap(cb.get(), 0);
      } else {
        context->UpdateSubresource(cb.get(), 0, nullptr, data, 0, 0);
      }
      draw(context.get(), q.get());
    }
    Pixels p = read(t.get());
    EXPECT_EQ(p.at(0, 0), rgba(255, 0, 0, 255)) << (dynamic ? "map" : "update");
    EXPECT_EQ(p.at(1, 0), rgba(0, 0, 255, 255)) << (dynamic ? "map" : "update");
  }
}

// Past a few thousand commands the immediate context submits on its own;
// the state it had carries over.
TEST_F(GpuTest, LongImmediateRecordingKeepsItsStateAcrossSubmissions) {
  auto t = texture(2, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
  auto rtv = target_view(t.get());
  bind(context.get(), ps_color.get(), rtv.get(), nullptr, 2, 1);
  auto q = quad(-1, -1, 1, 1, 0.5f, {1, 1, 1, 1});
  for (int i = 0; i < 6000; ++i) {
    float data[8] = {0, 0, 1, 1, float(i % 256) / 255.0f, 1, 0, 1};
    context->UpdateSubresource(transform.get(), 0, nullptr, data, 0, 0);
    draw(context.get(), q.get());
  }
  // The last draw wins: i is 5999, and 5999 % 256 is 111, so red must be 111. A lost final update
  // or draw would leave another value.
  EXPECT_EQ(read(t.get()).at(1, 0), rgba(5999 % 256, 255, 0, 255));
}

} // namespace
} // namespace ostrel::platform::test

namespace ostrel::platform::test {
namespace {

// Per-draw scissor changes under one viewport, and vertex buffers rebound
// between draws (to another buffer, back, and to the one already bound):
// each draw uses exactly what was set before it.
TEST_F(GpuTest, ScissorAndVertexBufferChangesBetweenDrawsAreSeenByEachDraw) {
  D3D11_RASTERIZER_DESC rd{D3D11_FILL_SOLID, D3D11_CULL_NONE, FALSE, 0, 0, 0, TRUE, TRUE, FALSE, FALSE};
  com_ptr<ID3D11RasterizerState> rs;
  ASSERT_EQ(device->CreateRasterizerState(&rd, rs.put()), S_OK);
  auto t = texture(4, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
  auto rtv = target_view(t.get());
  auto red = quad(-1, -1, 1, 1, 0.5f, {1, 0, 0, 1});
  auto blue = quad(-1, -1, 1, 1, 0.5f, {0, 0, 1, 1});
  for (bool deferred : {false, true}) {
    float clear[4] = {0, 0, 0, 0};
    context->ClearRenderTargetView(rtv.get(), clear);
    com_ptr<ID3D11DeviceContext> ctx = context;
    if (deferred) {
      ASSERT_EQ(device->CreateDeferredContext(0, ctx.put()), S_OK);
    }
    // State is set on `ctx` and not on `context`, because a deferred context starts from default
    // state and inherits nothing from the immediate one.
    bind(ctx.get(), ps_color.get(), rtv.get(), nullptr, 4, 1);
    ctx->RSSetState(rs.get());
    // Covers a change of buffer, a change back and a repeat. A stale binding after the second draw
    // would leave column 2 blue.
    ID3D11Buffer* order[] = {red.get(), blue.get(), red.get(), red.get()};
    for (LONG x = 0; x < 4; ++x) {
      const D3D11_RECT r{x, 0, x + 1, 1};
      ctx->RSSetScissorRects(1, &r);
      draw(ctx.get(), order[x]);
    }
    if (deferred) {
      com_ptr<ID3D11CommandList> list;
      ASSERT_EQ(ctx->FinishCommandList(FALSE, list.put()), S_OK);
      // The clear went to the immediate context earlier, so it runs before the list. Passing FALSE
      // leaves that context in default state afterwards, which is fine since read() needs no
      // pipeline state.
      context->ExecuteCommandList(list.get(), FALSE);
    }
    Pixels p = read(t.get());
    const Rgba want[] = {rgba(255, 0, 0, 255), rgba(0, 0, 255, 255), rgba(255, 0, 0, 255), rgba(255, 0, 0, 255)};
    for (UINT x = 0; x < 4; ++x)
      EXPECT_EQ(p.at(x, 0), want[x]) << (deferred ? "deferred " : "immediate ") << x;
  }
}

} // namespace
} // namespace ostrel::platform::test
