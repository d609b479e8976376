// Read-back of a 1920x1080 RGBA8 target into CPU memory, against a memcpy of
// the same bytes.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "platform/gpu/d3d11_device_context.h"

namespace ostrel::platform {
namespace {

constexpr UINT kWidth = 1920, kHeight = 1080;

void BM_ReadBack1080p_StandIn(benchmark::State& state) {
  com_ptr<ID3D11Device> device;
  com_ptr<ID3D11DeviceContext> context;
  if (D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, device.put(),
                        nullptr, context.put()) != S_OK) {
    state.SkipWithError("no device");
    return;
  }
  D3D11_TEXTURE2D_DESC d{kWidth,
                         kHeight,
                         1,
                         1,
                         DXGI_FORMAT_R8G8B8A8_UNORM,
                         {1, 0},
                         D3D11_USAGE_DEFAULT,
                         D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE,
                         0,
                         0};
  com_ptr<ID3D11Texture2D> target, staging;
  device->CreateTexture2D(&d, nullptr, target.put());
  com_ptr<ID3D11RenderTargetView> rtv;
  device->CreateRenderTargetView(target.get(), nullptr, rtv.put());
  float c[4] = {0.1f, 0.2f, 0.3f, 1};
  context->ClearRenderTargetView(rtv.get(), c);
  d.Usage = D3D11_USAGE_STAGING;
  d.BindFlags = 0;
  d.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  device->CreateTexture2D(&d, nullptr, staging.put());
  std::vector<std::uint8_t> out(std::size_t(kWidth) * kHeight * 4);
  for (auto _ : state) {
    context->CopyResource(staging.get(), target.get());
    D3D11_MAPPED_SUBRESOURCE m;
    context->Map(staging.get(), 0, D3D11_MAP_READ, 0, &m);
    // Rows are packed here, so the copy out is one block.
    std::memcpy(out.data(), m.pData, out.size());
    context->Unmap(staging.get(), 0);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * out.size());
}
BENCHMARK(BM_ReadBack1080p_StandIn)->Unit(benchmark::kMillisecond);

void BM_ReadBack1080p_Memcpy(benchmark::State& state) {
  std::vector<std::uint8_t> in(std::size_t(kWidth) * kHeight * 4, 7), out(in.size());
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), in.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * in.size());
}
BENCHMARK(BM_ReadBack1080p_Memcpy)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace ostrel::platform
