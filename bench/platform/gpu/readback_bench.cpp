// Read-back of a 1920x1080 RGBA8 target into CPU memory, against a memcpy of
// the same bytes from memory (buffers rotated beyond the last-level cache). The
// path makes two whole copies at the least: the target into staging memory on
// the GPU's queue, and staging memory out through Map; "vs_floor" is its time
// over two such copies.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "platform/gpu/d3d11_device_context.h"

namespace ostrel::platform {
namespace {

constexpr UINT kWidth = 1920, kHeight = 1080;

constexpr std::size_t kFrameBytes = std::size_t(kWidth) * kHeight * 4;

// One frame-sized copy between buffers that are not in cache.
double copy_from_memory_seconds(int repeats, std::vector<std::vector<std::uint8_t>>& pool) {
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < repeats; ++i) {
    std::memcpy(pool[(2 * i) % pool.size()].data(), pool[(2 * i + 5) % pool.size()].data(), kFrameBytes);
    benchmark::DoNotOptimize(pool.data());
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / repeats;
}

std::vector<std::vector<std::uint8_t>> frame_pool() {
  return std::vector<std::vector<std::uint8_t>>(16, std::vector<std::uint8_t>(kFrameBytes, 7));
}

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
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    context->CopyResource(staging.get(), target.get());
    D3D11_MAPPED_SUBRESOURCE m;
    context->Map(staging.get(), 0, D3D11_MAP_READ, 0, &m);
    // Rows are packed here, so the copy out is one block.
    std::memcpy(out.data(), m.pData, out.size());
    context->Unmap(staging.get(), 0);
    benchmark::DoNotOptimize(out.data());
  }
  const double each = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() /
                      static_cast<double>(state.iterations());
  state.SetBytesProcessed(state.iterations() * out.size());
  auto pool = frame_pool();
  state.counters["copies_at_least"] = 2;
  state.counters["vs_floor"] = each / (2 * copy_from_memory_seconds(20, pool));
}
BENCHMARK(BM_ReadBack1080p_StandIn)->Unit(benchmark::kMillisecond);

void BM_ReadBack1080p_Memcpy(benchmark::State& state) {
  auto pool = frame_pool();
  std::size_t i = 0;
  for (auto _ : state) {
    std::memcpy(pool[(2 * i) % pool.size()].data(), pool[(2 * i + 5) % pool.size()].data(), kFrameBytes);
    ++i;
    benchmark::DoNotOptimize(pool.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kFrameBytes);
}
BENCHMARK(BM_ReadBack1080p_Memcpy)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace ostrel::platform
