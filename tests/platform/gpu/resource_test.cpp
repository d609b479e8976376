// Resources: cube maps, mip chains, copies, updates, staging maps, and the
// failing results of bad input.

#include <functional>

#include "gpu_fixture.h"

#include "platform/gpu/dxgi_factory.h"

namespace ostrel::platform::test {
namespace {

std::vector<std::uint32_t> filled(UINT count, std::uint32_t value) { return std::vector<std::uint32_t>(count, value); }

TEST_F(GpuTest, CubeMapFacesRoundTrip) {
  auto cube =
      texture(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE, 1, 6, D3D11_RESOURCE_MISC_TEXTURECUBE);
  for (UINT face = 0; face < 6; ++face) {
    auto data = filled(64, 0xff000000u | (face * 40 + 1));
    context->UpdateSubresource(cube.get(), D3D11CalcSubresource(0, face, 1), nullptr, data.data(), 32, 0);
  }
  com_ptr<ID3D11ShaderResourceView> srv;
  EXPECT_EQ(device->CreateShaderResourceView(cube.get(), nullptr, srv.put()), S_OK);
  for (UINT face = 0; face < 6; ++face) {
    Pixels p = read(cube.get(), face);
    EXPECT_EQ(p.u32(0, 0), 0xff000000u | (face * 40 + 1)) << face;
    EXPECT_EQ(p.u32(7, 7), 0xff000000u | (face * 40 + 1)) << face;
  }
}

TEST_F(GpuTest, FullMipChainLevelsAreSeparate) {
  auto t = texture(16, 8, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET, 0);
  D3D11_TEXTURE2D_DESC d;
  t->GetDesc(&d);
  ASSERT_EQ(d.MipLevels, 5u);
  for (UINT m = 0; m < 5; ++m) {
    UINT w = std::max(1u, 16u >> m), h = std::max(1u, 8u >> m);
    auto data = filled(w * h, 0x01020300u + m);
    context->UpdateSubresource(t.get(), m, nullptr, data.data(), w * 4, 0);
  }
  for (UINT m = 0; m < 5; ++m) {
    Pixels p = read(t.get(), m);
    EXPECT_EQ(p.width, std::max(1u, 16u >> m));
    EXPECT_EQ(p.height, std::max(1u, 8u >> m));
    EXPECT_EQ(p.u32(p.width - 1, p.height - 1), 0x01020300u + m) << m;
  }
  // A render target view of level 2 clears only that level.
  D3D11_RENDER_TARGET_VIEW_DESC rd{DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_RTV_DIMENSION_TEXTURE2D, {}};
  rd.Texture2D.MipSlice = 2;
  com_ptr<ID3D11RenderTargetView> rtv;
  ASSERT_EQ(device->CreateRenderTargetView(t.get(), &rd, rtv.put()), S_OK);
  float white[4] = {1, 1, 1, 1};
  context->ClearRenderTargetView(rtv.get(), white);
  EXPECT_EQ(read(t.get(), 2).u32(0, 0), 0xffffffffu);
  EXPECT_EQ(read(t.get(), 1).u32(0, 0), 0x01020301u);
}

TEST_F(GpuTest, CopySubresourceRegionAndPartialUpdate) {
  auto src = texture(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE);
  auto dst = texture(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE);
  std::vector<std::uint32_t> pattern(16);
  for (UINT i = 0; i < 16; ++i)
    pattern[i] = 0x10000000u + i;
  context->UpdateSubresource(src.get(), 0, nullptr, pattern.data(), 16, 0);
  auto zero = filled(64, 0);
  context->UpdateSubresource(dst.get(), 0, nullptr, zero.data(), 32, 0);
  D3D11_BOX box{1, 1, 0, 3, 3, 1};
  context->CopySubresourceRegion(dst.get(), 0, 5, 6, 0, src.get(), 0, &box);
  // A box update of one pixel.
  std::uint32_t one = 0xabcdef01u;
  D3D11_BOX pixel{0, 7, 0, 1, 8, 1};
  context->UpdateSubresource(dst.get(), 0, &pixel, &one, 4, 0);
  Pixels p = read(dst.get());
  EXPECT_EQ(p.u32(5, 6), pattern[1 * 4 + 1]);
  EXPECT_EQ(p.u32(6, 7), pattern[2 * 4 + 2]);
  EXPECT_EQ(p.u32(4, 6), 0u);
  EXPECT_EQ(p.u32(0, 7), one);

  // Texel sizes differ: the copy is refused and the target unchanged.
  auto wide = texture(8, 8, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D11_BIND_SHADER_RESOURCE);
  context->CopySubresourceRegion(dst.get(), 0, 0, 0, 0, wide.get(), 0, nullptr);
  context->CopyResource(dst.get(), wide.get());
  EXPECT_EQ(read(dst.get()).u32(5, 6), pattern[5]);
}

TEST_F(GpuTest, StagingWriteUploadsAndStagingReadSeesCopies) {
  auto up = texture(4, 2, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 1, 1, 0, D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_WRITE);
  D3D11_MAPPED_SUBRESOURCE m;
  ASSERT_EQ(context->Map(up.get(), 0, D3D11_MAP_WRITE, 0, &m), S_OK);
  ASSERT_GE(m.RowPitch, 16u);
  for (UINT y = 0; y < 2; ++y)
    for (UINT x = 0; x < 4; ++x) {
      std::uint32_t v = 0x80000000u | (y << 8) | x;
      std::memcpy(static_cast<std::uint8_t*>(m.pData) + y * m.RowPitch + x * 4, &v, 4);
    }
  context->Unmap(up.get(), 0);
  auto gpu = texture(4, 2, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE);
  context->CopyResource(gpu.get(), up.get());
  Pixels p = read(gpu.get());
  EXPECT_EQ(p.u32(3, 1), 0x80000103u);
  // Staging buffers: write, GPU copy, read.
  std::uint32_t words[4] = {1, 2, 3, 4};
  auto in = buffer(0, 16, words, D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_WRITE);
  auto out = buffer(0, 16, nullptr, D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_READ);
  context->CopyResource(out.get(), in.get());
  ASSERT_EQ(context->Map(out.get(), 0, D3D11_MAP_READ, 0, &m), S_OK);
  EXPECT_EQ(static_cast<std::uint32_t*>(m.pData)[3], 4u);
  context->Unmap(out.get(), 0);
  // Mapping for a kind of access the resource was not made for fails.
  EXPECT_EQ(context->Map(out.get(), 0, D3D11_MAP_WRITE, 0, &m), E_INVALIDARG);
  EXPECT_EQ(m.pData, nullptr);
}

TEST_F(GpuTest, EqualStateDescriptionsGiveTheSameObject) {
  D3D11_SAMPLER_DESC sd{D3D11_FILTER_MIN_MAG_LINEAR_MIP_POINT,
                        D3D11_TEXTURE_ADDRESS_WRAP,
                        D3D11_TEXTURE_ADDRESS_WRAP,
                        D3D11_TEXTURE_ADDRESS_WRAP,
                        0,
                        16,
                        D3D11_COMPARISON_ALWAYS,
                        {0, 0, 0, 0},
                        0,
                        0.25f};
  com_ptr<ID3D11SamplerState> a, b, c;
  ASSERT_EQ(device->CreateSamplerState(&sd, a.put()), S_OK);
  ASSERT_EQ(device->CreateSamplerState(&sd, b.put()), S_OK);
  sd.AddressU = D3D11_TEXTURE_ADDRESS_MIRROR_ONCE;
  ASSERT_EQ(device->CreateSamplerState(&sd, c.put()), S_OK);
  EXPECT_EQ(a.get(), b.get());
  EXPECT_NE(a.get(), c.get());
}

// Descriptions that differ only in what the state never reads give the same object; a
// difference in what it reads gives another.
TEST_F(GpuTest, StateDescriptionsAreComparedByWhatTheyUse) {
  const D3D11_SAMPLER_DESC linear{D3D11_FILTER_MIN_MAG_MIP_LINEAR,
                                  D3D11_TEXTURE_ADDRESS_CLAMP,
                                  D3D11_TEXTURE_ADDRESS_CLAMP,
                                  D3D11_TEXTURE_ADDRESS_CLAMP,
                                  0,
                                  1,
                                  D3D11_COMPARISON_NEVER,
                                  {0, 0, 0, 0},
                                  0,
                                  D3D11_FLOAT32_MAX};
  struct SamplerCase {
    const char* name;
    std::function<void(D3D11_SAMPLER_DESC&)> change;
    bool same;
  };
  const SamplerCase samplers[] = {
      {"comparison of a plain filter", [](D3D11_SAMPLER_DESC& d) { d.ComparisonFunc = D3D11_COMPARISON_LESS; }, true},
      {"anisotropy of a linear filter", [](D3D11_SAMPLER_DESC& d) { d.MaxAnisotropy = 8; }, true},
      {"border colour without border addressing", [](D3D11_SAMPLER_DESC& d) { d.BorderColor[3] = 1; }, true},
      {"border colour with border addressing",
       [](D3D11_SAMPLER_DESC& d) {
         d.AddressU = D3D11_TEXTURE_ADDRESS_BORDER;
         d.BorderColor[3] = 1;
       },
       false},
      {"comparison of a comparison filter",
       [](D3D11_SAMPLER_DESC& d) {
         d.Filter = D3D11_FILTER_COMPARISON_MIN_MAG_MIP_LINEAR;
         d.ComparisonFunc = D3D11_COMPARISON_LESS;
       },
       false},
      {"level of detail bias", [](D3D11_SAMPLER_DESC& d) { d.MipLODBias = 1; }, false},
  };
  com_ptr<ID3D11SamplerState> base;
  ASSERT_EQ(device->CreateSamplerState(&linear, base.put()), S_OK);
  for (const SamplerCase& c : samplers) {
    SCOPED_TRACE(c.name);
    D3D11_SAMPLER_DESC d = linear;
    c.change(d);
    com_ptr<ID3D11SamplerState> other;
    ASSERT_EQ(device->CreateSamplerState(&d, other.put()), S_OK);
    EXPECT_EQ(other.get() == base.get(), c.same);
  }

  D3D11_DEPTH_STENCIL_DESC off{FALSE, D3D11_DEPTH_WRITE_MASK_ALL, D3D11_COMPARISON_LESS, FALSE, 0xff, 0xff, {}, {}};
  off.FrontFace =
      off.BackFace = {D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_STENCIL_OP_KEEP, D3D11_COMPARISON_ALWAYS};
  D3D11_DEPTH_STENCIL_DESC off_other = off;
  off_other.DepthFunc = D3D11_COMPARISON_GREATER;
  off_other.StencilReadMask = 0x0f;
  off_other.FrontFace.StencilPassOp = D3D11_STENCIL_OP_INCR;
  D3D11_DEPTH_STENCIL_DESC on = off_other;
  on.DepthEnable = TRUE;
  com_ptr<ID3D11DepthStencilState> first, second, third;
  ASSERT_EQ(device->CreateDepthStencilState(&off, first.put()), S_OK);
  ASSERT_EQ(device->CreateDepthStencilState(&off_other, second.put()), S_OK);
  ASSERT_EQ(device->CreateDepthStencilState(&on, third.put()), S_OK);
  EXPECT_EQ(first.get(), second.get()) << "disabled depth and stencil tests";
  EXPECT_NE(first.get(), third.get()) << "an enabled depth test";
}

TEST_F(GpuTest, RejectedShaderBytesGiveFailureAndNoObject) {
  const std::uint32_t garbage[8] = {0xdeadbeef, 1, 2, 3, 4, 5, 6, 7};
  struct Case {
    const char* name;
    const void* bytes;
    SIZE_T size;
  } cases[] = {
      {"garbage", garbage, sizeof(garbage)},
      {"empty", garbage, 0},
      {"null", nullptr, 64},
      {"truncated module", vs_main_spv, vs_main_spv_size / 2 & ~SIZE_T(3)},
      {"pixel program", ps_color_spv, ps_color_spv_size},
  };
  for (const Case& c : cases) {
    ID3D11VertexShader* raw = vs.get(); // the out pointer must be cleared
    EXPECT_EQ(device->CreateVertexShader(c.bytes, c.size, nullptr, &raw), E_INVALIDARG) << c.name;
    EXPECT_EQ(raw, nullptr) << c.name;
  }
  // Cut anywhere on a word boundary, the module is incomplete.
  for (SIZE_T cut = 20; cut < vs_main_spv_size; cut += 4) {
    ID3D11VertexShader* raw = nullptr;
    ASSERT_EQ(device->CreateVertexShader(vs_main_spv, cut, nullptr, &raw), E_INVALIDARG) << "cut at " << cut;
    ASSERT_EQ(raw, nullptr);
  }
  ID3D11PixelShader* ps = nullptr;
  EXPECT_EQ(device->CreatePixelShader(vs_main_spv, vs_main_spv_size, nullptr, &ps), E_INVALIDARG);
  EXPECT_EQ(ps, nullptr);
}

TEST_F(GpuTest, InputLayoutMustMeetTheVertexProgram) {
  D3D11_INPUT_ELEMENT_DESC no_color[] = {
      {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 1, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
  };
  D3D11_INPUT_ELEMENT_DESC wrong_index[] = {
      {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"COLOR", 1, DXGI_FORMAT_R32G32B32A32_FLOAT, 1, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 2, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
  };
  D3D11_INPUT_ELEMENT_DESC bad_format[] = {
      {"POSITION", 0, DXGI_FORMAT_NV12, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
  };
  struct Case {
    const char* name;
    const D3D11_INPUT_ELEMENT_DESC* elements;
    UINT count;
  } cases[] = {{"missing semantic", no_color, 2}, {"other index", wrong_index, 3}, {"bad format", bad_format, 1}};
  for (const Case& c : cases) {
    ID3D11InputLayout* out = layout.get();
    EXPECT_EQ(device->CreateInputLayout(c.elements, c.count, vs_main_spv, vs_main_spv_size, &out), E_INVALIDARG)
        << c.name;
    EXPECT_EQ(out, nullptr) << c.name;
  }
}

TEST_F(GpuTest, BadTextureDescriptionsAreRefused) {
  struct Case {
    const char* name;
    D3D11_TEXTURE2D_DESC desc;
  } cases[] = {
      {"planar format", {4, 4, 1, 1, DXGI_FORMAT_NV12, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0}},
      {"unknown format",
       {4, 4, 1, 1, DXGI_FORMAT_UNKNOWN, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0}},
      {"vertex-only format",
       {4, 4, 1, 1, DXGI_FORMAT_R32G32B32_FLOAT, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET, 0, 0}},
      {"zero width",
       {0, 4, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0}},
      {"too many mips",
       {4, 4, 4, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0}},
      {"cube not square",
       {4,
        8,
        1,
        6,
        DXGI_FORMAT_R8G8B8A8_UNORM,
        {1, 0},
        D3D11_USAGE_DEFAULT,
        D3D11_BIND_SHADER_RESOURCE,
        0,
        D3D11_RESOURCE_MISC_TEXTURECUBE}},
      {"colour as depth",
       {4, 4, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_DEPTH_STENCIL, 0, 0}},
      {"staging with bind",
       {4,
        4,
        1,
        1,
        DXGI_FORMAT_R8G8B8A8_UNORM,
        {1, 0},
        D3D11_USAGE_STAGING,
        D3D11_BIND_SHADER_RESOURCE,
        D3D11_CPU_ACCESS_READ,
        0}},
      {"3 samples",
       {4, 4, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {3, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET, 0, 0}},
  };
  for (const Case& c : cases) {
    ID3D11Texture2D* out = reinterpret_cast<ID3D11Texture2D*>(this);
    EXPECT_EQ(device->CreateTexture2D(&c.desc, nullptr, &out), E_INVALIDARG) << c.name;
    EXPECT_EQ(out, nullptr) << c.name;
  }
}

TEST_F(GpuTest, MultisampleQualityLevelsFollowTheDevice) {
  UINT levels = 99;
  EXPECT_EQ(device->CheckMultisampleQualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, 1, &levels), S_OK);
  EXPECT_EQ(levels, 1u);
  for (UINT samples : {2u, 4u, 8u, 16u, 32u, 64u}) {
    ASSERT_EQ(device->CheckMultisampleQualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, samples, &levels), S_OK);
    if (levels == 0)
      continue;
    D3D11_TEXTURE2D_DESC d{4,
                           4,
                           1,
                           1,
                           DXGI_FORMAT_R8G8B8A8_UNORM,
                           {samples, D3D11_STANDARD_MULTISAMPLE_PATTERN},
                           D3D11_USAGE_DEFAULT,
                           D3D11_BIND_RENDER_TARGET,
                           0,
                           0};
    com_ptr<ID3D11Texture2D> t;
    EXPECT_EQ(device->CreateTexture2D(&d, nullptr, t.put()), S_OK) << samples;
    D3D11_TEXTURE2D_DESC back;
    t->GetDesc(&back);
    EXPECT_EQ(back.SampleDesc.Count, samples);
  }
}

TEST(Adapters, OneAdapterPerVulkanDeviceUntilNotFound) {
  com_ptr<IDXGIFactory> factory;
  ASSERT_EQ(CreateDXGIFactory(IID_IDXGIFactory, reinterpret_cast<void**>(factory.put())), S_OK);
  bool software_found = false;
  UINT i = 0;
  for (;; ++i) {
    com_ptr<IDXGIAdapter> adapter;
    HRESULT hr = factory->EnumAdapters(i, adapter.put());
    if (hr == DXGI_ERROR_NOT_FOUND) {
      EXPECT_EQ(adapter.get(), nullptr);
      break;
    }
    ASSERT_EQ(hr, S_OK);
    DXGI_ADAPTER_DESC desc;
    ASSERT_EQ(adapter->GetDesc(&desc), S_OK);
    std::wstring name(desc.Description);
    EXPECT_FALSE(name.empty());
    EXPECT_GT(desc.DedicatedVideoMemory, 0u);
    software_found = software_found || name.find(L"llvmpipe") != std::wstring::npos;
    // Each adapter makes a device.
    com_ptr<ID3D11Device> device;
    D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0};
    D3D_FEATURE_LEVEL got;
    EXPECT_EQ(D3D11CreateDevice(adapter.get(), D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, levels, 3, D3D11_SDK_VERSION,
                                device.put(), &got, nullptr),
              S_OK);
    EXPECT_EQ(got, D3D_FEATURE_LEVEL_11_0);
  }
  EXPECT_GT(i, 0u);
  EXPECT_TRUE(software_found) << "the software rasteriser is an adapter";
  void* other = nullptr;
  EXPECT_EQ(CreateDXGIFactory(IID_ID3D11Texture2D, &other), E_NOINTERFACE);
}

} // namespace
} // namespace ostrel::platform::test

namespace ostrel::platform::test {
namespace {

// A render-target view of a whole array (or cube) covers every slice: a clear reaches them all,
// a draw without a chosen layer reaches slice 0 only, and one-slice views still reach theirs.
TEST_F(GpuTest, ArrayAndCubeTargetViewsCoverEverySlice) {
  struct Case {
    const char* name;
    UINT slices;
    UINT misc;
    bool described; // an explicit view of all slices, as the renderer's helper makes it
  };
  const Case cases[] = {
      {"array of 3, no description", 3, 0, false},
      {"array of 3, all slices described", 3, 0, true},
      {"cube, no description", 6, D3D11_RESOURCE_MISC_TEXTURECUBE, false},
      {"cube, all faces described", 6, D3D11_RESOURCE_MISC_TEXTURECUBE, true},
  };
  const float red[4] = {1, 0, 0, 1}, blue[4] = {0, 0, 1, 1};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto t = texture(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE, 1,
                     c.slices, c.misc);
    D3D11_RENDER_TARGET_VIEW_DESC all{DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_RTV_DIMENSION_TEXTURE2DARRAY, {}};
    all.Texture2DArray = {0, 0, c.slices};
    com_ptr<ID3D11RenderTargetView> rtv;
    ASSERT_EQ(device->CreateRenderTargetView(t.get(), c.described ? &all : nullptr, rtv.put()), S_OK);
    context->ClearRenderTargetView(rtv.get(), red);
    for (UINT slice = 0; slice < c.slices; ++slice)
      EXPECT_EQ(read(t.get(), slice).at(2, 2), rgba(255, 0, 0, 255)) << "slice " << slice;

    bind(context.get(), ps_color.get(), rtv.get(), nullptr, 4, 4);
    auto q = quad(-1, -1, 1, 1, 0.5f, {0, 1, 0, 1});
    draw(context.get(), q.get());
    EXPECT_EQ(read(t.get(), 0).at(2, 2), rgba(0, 255, 0, 255));
    EXPECT_EQ(read(t.get(), c.slices - 1).at(2, 2), rgba(255, 0, 0, 255));

    D3D11_RENDER_TARGET_VIEW_DESC one = all;
    one.Texture2DArray = {0, c.slices - 1, 1};
    com_ptr<ID3D11RenderTargetView> last;
    ASSERT_EQ(device->CreateRenderTargetView(t.get(), &one, last.put()), S_OK);
    context->ClearRenderTargetView(last.get(), blue);
    EXPECT_EQ(read(t.get(), c.slices - 1).at(2, 2), rgba(0, 0, 255, 255));
    EXPECT_EQ(read(t.get(), 0).at(2, 2), rgba(0, 255, 0, 255));
  }
  // Slices past the array, and an empty run, are refused.
  auto t = texture(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET, 1, 3);
  D3D11_RENDER_TARGET_VIEW_DESC bad{DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_RTV_DIMENSION_TEXTURE2DARRAY, {}};
  com_ptr<ID3D11RenderTargetView> none;
  for (const auto& [first, count] : {std::pair{1u, 3u}, std::pair{0u, 0u}}) {
    bad.Texture2DArray = {0, first, count};
    EXPECT_EQ(device->CreateRenderTargetView(t.get(), &bad, none.put()), E_INVALIDARG);
    EXPECT_FALSE(none);
  }
}

} // namespace
} // namespace ostrel::platform::test
