/*
 * Sets up a fresh debug device for each test and fails the test if validation errors appear or the
 * device is lost. A test typically creates a target with texture() and target_view(), calls bind()
 * to set up the pipeline, passes a quad() to draw(), and gets the pixels back with read(). bind()
 * covers just part of the state, so blend, depth, rasterizer and pixel-stage resources are set by
 * the test itself. The `transform` buffer is shared by the draws of a test and starts out as an
 * identity.
 */
#pragma once
// A device on the preferred adapter (lavapipe here) with the validation
// layer on, the test programs, and helpers to draw quads and read pixels.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/gpu/d3d11_device_context.h"
#include "ps_color_spv.h"
#include "ps_depth_spv.h"
#include "ps_id_spv.h"
#include "ps_sample_depth_spv.h"
#include "ps_texture_spv.h"
#include "vs_main_spv.h"

namespace ostrel::platform::test {

// Vertex stream layout, 36 bytes without padding: colour starts at byte 12 and uv at byte 28. It
// has to agree with the input elements in SetUp(), and draw() uses its size as the stride.
struct Vertex {
  float pos[3];
  float color[4];
  float uv[2];
};

using Rgba = std::array<std::uint8_t, 4>;

// Pixels of a read-back, rows packed.
struct Pixels {
  // `bytes` is the size of one pixel, which read() takes from the texture's format.
  UINT width = 0, height = 0, bytes = 4;
  std::vector<std::uint8_t> data;
  // Returns the pixel's first four bytes in memory order, which is red, green, blue, alpha for
  // R8G8B8A8. It needs x < width, y < height and pixels of at least four bytes.
  Rgba at(UINT x, UINT y) const {
    const std::uint8_t* p = &data[(std::size_t(y) * width + x) * bytes];
    return {p[0], p[1], p[2], p[3]};
  }
  // Reads the pixel as one word, for packed formats such as 24-bit depth with stencil. memcpy
  // avoids an unaligned access into the byte vector.
  std::uint32_t u32(UINT x, UINT y) const {
    std::uint32_t v;
    std::memcpy(&v, &data[(std::size_t(y) * width + x) * bytes], 4);
    return v;
  }
};

class GpuTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, D3D11_CREATE_DEVICE_DEBUG, nullptr, 0,
                                D3D11_SDK_VERSION, device.put(), nullptr, context.put()),
              S_OK);
    // The counter belongs to the Vulkan instance, so its value is noted here and TearDown()
    // compares against it instead of against zero.
    errors_before = device->back()->instance().validation_errors();
    ASSERT_EQ(device->CreateVertexShader(vs_main_spv, vs_main_spv_size, nullptr, vs.put()), S_OK);
    ASSERT_EQ(device->CreatePixelShader(ps_color_spv, ps_color_spv_size, nullptr, ps_color.put()), S_OK);
    ASSERT_EQ(device->CreatePixelShader(ps_texture_spv, ps_texture_spv_size, nullptr, ps_texture.put()), S_OK);
    ASSERT_EQ(device->CreatePixelShader(ps_id_spv, ps_id_spv_size, nullptr, ps_id.put()), S_OK);
    ASSERT_EQ(device->CreatePixelShader(ps_depth_spv, ps_depth_spv_size, nullptr, ps_depth.put()), S_OK);
    ASSERT_EQ(device->CreatePixelShader(ps_sample_depth_spv, ps_sample_depth_spv_size, nullptr, ps_sample_depth.put()),
              S_OK);
    // The appended elements follow directly on the previous one, giving offsets 0, 12 and 28 as in
    // Vertex.
    D3D11_INPUT_ELEMENT_DESC elements[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
    };
    ASSERT_EQ(device->CreateInputLayout(elements, 3, vs_main_spv, vs_main_spv_size, layout.put()), S_OK);
    // Shift (0, 0), scale (1, 1) and colour factor 1: positions and colours pass through unchanged
    // until a test updates the buffer.
    float transform_data[8] = {0, 0, 1, 1, 1, 1, 1, 1};
    transform = buffer(D3D11_BIND_CONSTANT_BUFFER, sizeof(transform_data), transform_data);
  }

  // Submits what is still recorded and waits for it before counting, so that errors raised during
  // execution are charged to this test. If no device was created, there is nothing to check.
  void TearDown() override {
    if (!device)
      return;
    context->Flush();
    device->back()->executor().wait_idle();
    EXPECT_EQ(device->back()->instance().validation_errors(), errors_before) << "Vulkan validation errors";
    EXPECT_EQ(device->GetDeviceRemovedReason(), S_OK);
  }

  // Creates a texture without initial data, so its contents are undefined until a clear, a draw or
  // a copy. The helpers here use EXPECT because gtest's ASSERT macros cannot be used in functions
  // that return a value.
  com_ptr<ID3D11Texture2D> texture(UINT w, UINT h, DXGI_FORMAT format, UINT bind, UINT mips = 1, UINT array = 1,
                                   UINT misc = 0, D3D11_USAGE usage = D3D11_USAGE_DEFAULT, UINT cpu = 0) {
    D3D11_TEXTURE2D_DESC d{w, h, mips, array, format, {1, 0}, usage, bind, cpu, misc};
    com_ptr<ID3D11Texture2D> t;
    EXPECT_EQ(device->CreateTexture2D(&d, nullptr, t.put()), S_OK);
    return t;
  }

  // A clamping sampler over all mips with `filter`.
  com_ptr<ID3D11SamplerState> sampler(D3D11_FILTER filter) {
    D3D11_SAMPLER_DESC sd{filter,
                          D3D11_TEXTURE_ADDRESS_CLAMP,
                          D3D11_TEXTURE_ADDRESS_CLAMP,
                          D3D11_TEXTURE_ADDRESS_CLAMP,
                          0,
                          16,
                          D3D11_COMPARISON_ALWAYS,
                          {0, 0, 0, 0},
                          0,
                          D3D11_FLOAT32_MAX};
    com_ptr<ID3D11SamplerState> s;
    EXPECT_EQ(device->CreateSamplerState(&sd, s.put()), S_OK);
    return s;
  }

  // Source plus destination on every channel, writing the channels of `mask`.
  com_ptr<ID3D11BlendState> additive_blend(UINT8 mask = D3D11_COLOR_WRITE_ENABLE_ALL) {
    D3D11_BLEND_DESC bd{};
    bd.RenderTarget[0] = {TRUE,
                          D3D11_BLEND_ONE,
                          D3D11_BLEND_ONE,
                          D3D11_BLEND_OP_ADD,
                          D3D11_BLEND_ONE,
                          D3D11_BLEND_ONE,
                          D3D11_BLEND_OP_ADD,
                          mask};
    com_ptr<ID3D11BlendState> b;
    EXPECT_EQ(device->CreateBlendState(&bd, b.put()), S_OK);
    return b;
  }

  // Without a description the view takes the texture's own format and mip 0, so a typeless texture
  // would need an explicit one.
  com_ptr<ID3D11RenderTargetView> target_view(ID3D11Texture2D* t) {
    com_ptr<ID3D11RenderTargetView> v;
    EXPECT_EQ(device->CreateRenderTargetView(t, nullptr, v.put()), S_OK);
    return v;
  }

  // `data` may be null, which creates the buffer without initial contents; otherwise it must hold
  // `bytes` bytes. D3D11 wants constant buffer sizes in multiples of 16.
  com_ptr<ID3D11Buffer> buffer(UINT bind, UINT bytes, const void* data, D3D11_USAGE usage = D3D11_USAGE_DEFAULT,
                               UINT cpu = 0) {
    D3D11_BUFFER_DESC d{bytes, usage, bind, cpu, 0, 0};
    D3D11_SUBRESOURCE_DATA init{data, 0, 0};
    com_ptr<ID3D11Buffer> b;
    EXPECT_EQ(device->CreateBuffer(&d, data ? &init : nullptr, b.put()), S_OK);
    return b;
  }

  // Copies one subresource through a staging texture and maps it.
  Pixels read(ID3D11Texture2D* t, UINT subresource = 0) {
    D3D11_TEXTURE2D_DESC d;
    // Starting from the source's description keeps size, format, mips and layers equal, as
    // CopyResource requires. Usage, bind flags and CPU access must then change, since a staging
    // texture cannot be bound.
    t->GetDesc(&d);
    d.Usage = D3D11_USAGE_STAGING;
    d.BindFlags = 0;
    d.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    com_ptr<ID3D11Texture2D> staging;
    EXPECT_EQ(device->CreateTexture2D(&d, nullptr, staging.put()), S_OK);
    context->CopyResource(staging.get(), t);
    D3D11_MAPPED_SUBRESOURCE m;
    // Mapping for reading without flags blocks until the copy and the work before it are finished,
    // so callers need no flush of their own.
    EXPECT_EQ(context->Map(staging.get(), subresource, D3D11_MAP_READ, 0, &m), S_OK);
    Pixels p;
    // Subresources are numbered mip first within each layer. With 3 mips, subresource 4 is mip 1
    // of layer 1, and 4 % 3 gives that mip.
    UINT mip = subresource % d.MipLevels;
    p.width = std::max(1u, d.Width >> mip);
    p.height = std::max(1u, d.Height >> mip);
    p.bytes = staging->format().bytes;
    p.data.resize(std::size_t(p.width) * p.height * p.bytes);
    // The mapped rows may be padded to RowPitch, so they are copied one at a time to get the
    // packed layout that Pixels indexes.
    for (UINT y = 0; y < p.height; ++y)
      std::memcpy(&p.data[std::size_t(y) * p.width * p.bytes], static_cast<std::uint8_t*>(m.pData) + y * m.RowPitch,
                  p.width * p.bytes);
    context->Unmap(staging.get(), subresource);
    return p;
  }

  // Binds the test vertex program, `ps`, one target (and depth) of w x h.
  void bind(ID3D11DeviceContext* ctx, ID3D11PixelShader* ps, ID3D11RenderTargetView* rtv, ID3D11DepthStencilView* dsv,
            UINT w, UINT h) {
    ctx->IASetInputLayout(layout.get());
    ctx->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    ctx->VSSetShader(vs.get(), nullptr, 0);
    ctx->PSSetShader(ps, nullptr, 0);
    ID3D11Buffer* cb = transform.get();
    ctx->VSSetConstantBuffers(0, 1, &cb);
    D3D11_VIEWPORT vp{0, 0, float(w), float(h), 0, 1};
    ctx->RSSetViewports(1, &vp);
    ctx->OMSetRenderTargets(rtv ? 1 : 0, &rtv, dsv);
  }

  // A quad in clip space (y up) with clockwise screen winding; uv (0,0) at
  // its top left.
  com_ptr<ID3D11Buffer> quad(float x0, float y0, float x1, float y1, float z, std::array<float, 4> c) {
    Vertex v[6] = {{{x0, y1, z}, {c[0], c[1], c[2], c[3]}, {0, 0}}, {{x1, y1, z}, {c[0], c[1], c[2], c[3]}, {1, 0}},
                   {{x0, y0, z}, {c[0], c[1], c[2], c[3]}, {0, 1}}, {{x1, y1, z}, {c[0], c[1], c[2], c[3]}, {1, 0}},
                   {{x1, y0, z}, {c[0], c[1], c[2], c[3]}, {1, 1}}, {{x0, y0, z}, {c[0], c[1], c[2], c[3]}, {0, 1}}};
    return buffer(D3D11_BIND_VERTEX_BUFFER, sizeof(v), v);
  }

  // Rebinds the vertex buffer on each call, leaving the rest of the pipeline as bind() and the
  // test set it.
  void draw(ID3D11DeviceContext* ctx, ID3D11Buffer* vertices, UINT count = 6) {
    UINT stride = sizeof(Vertex), offset = 0;
    ctx->IASetVertexBuffers(0, 1, &vertices, &stride, &offset);
    ctx->Draw(count, 0);
  }

  com_ptr<ID3D11Device> device;
  com_ptr<ID3D11DeviceContext> context;
  com_ptr<ID3D11VertexShader> vs;
  com_ptr<ID3D11PixelShader> ps_color, ps_texture, ps_id, ps_depth, ps_sample_depth;
  com_ptr<ID3D11InputLayout> layout;
  com_ptr<ID3D11Buffer> transform;
  std::uint64_t errors_before = 0;
};

// Keeps the low 8 bits of each argument, so callers should pass 0 to 255.
inline Rgba rgba(int r, int g, int b, int a) {
  return {std::uint8_t(r), std::uint8_t(g), std::uint8_t(b), std::uint8_t(a)};
}

} // namespace ostrel::platform::test
