// Deferred contexts recorded on several threads at once, executed on the
// immediate context in submission order.

#include "gpu_fixture.h"

#include <thread>

namespace ostrel::platform::test {
namespace {

TEST_F(GpuTest, ListsRecordedOnThreadsRunInSubmissionOrder) {
  // Also the width of the target, one pixel column per thread. The red value is (i + 1) * 40, at
  // most 240 here; a seventh thread would need 280, which doesn't fit in a byte.
  constexpr UINT kThreads = 6;
  auto target = texture(kThreads, 2, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
  auto rtv = target_view(target.get());
  float black[4] = {0, 0, 0, 0};
  context->ClearRenderTargetView(rtv.get(), black);
  auto readback =
      texture(kThreads, 2, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 1, 1, 0, D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_READ);
  auto full = quad(-1, -1, 1, 1, 0.5f, {1, 1, 1, 1});

  // Each thread draws its own column with its own constant buffer, updated
  // on its deferred context.
  std::vector<com_ptr<ID3D11CommandList>> lists(kThreads);
  // Both vectors get their full size before the threads start, so each thread writes only its own
  // element and no lock is needed.
  std::vector<com_ptr<ID3D11Buffer>> constants(kThreads);
  for (UINT i = 0; i < kThreads; ++i)
    constants[i] = buffer(D3D11_BIND_CONSTANT_BUFFER, 32, nullptr);
  std::vector<std::thread> threads;
  for (UINT i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      com_ptr<ID3D11DeviceContext> deferred;
      ASSERT_EQ(device->CreateDeferredContext(0, deferred.put()), S_OK);
      ASSERT_EQ(deferred->GetType(), D3D11_DEVICE_CONTEXT_DEFERRED);
      bind(deferred.get(), ps_color.get(), rtv.get(), nullptr, kThreads, 2);
      float scale = 1.0f / kThreads;
      // The first four floats move and shrink the full quad, the last four colour it. For i = 2
      // the centre is -1 + 5/6 = -1/6 and the half width 1/6, so x runs from -1/3 to 0, which is
      // column 2 of 6.
      float data[8] = {-1 + scale * (2 * i + 1), 0, scale, 1, (i + 1) * 40 / 255.0f, 1, 0, 1};
      deferred->UpdateSubresource(constants[i].get(), 0, nullptr, data, 0, 0);
      ID3D11Buffer* cb = constants[i].get();
      deferred->VSSetConstantBuffers(0, 1, &cb);
      draw(deferred.get(), full.get());
      // A failed assertion leaves only this thread's lambda, so its list stays null and the check
      // after the joins reports it.
      ASSERT_EQ(deferred->FinishCommandList(FALSE, lists[i].put()), S_OK);
    });
  for (auto& t : threads)
    t.join();
  // Goes by index, whichever thread finished first. The joins above make the lists complete and
  // visible here.
  for (auto& list : lists) {
    ASSERT_TRUE(list);
    context->ExecuteCommandList(list.get(), FALSE);
  }
  Pixels p = read(target.get());
  for (UINT i = 0; i < kThreads; ++i)
    EXPECT_EQ(p.at(i, 1), rgba((i + 1) * 40, 255, 0, 255)) << i;

  // Two lists touching the same target: the later submission wins, and a
  // read-back recorded in a list sees the list's own work once mapped.
  com_ptr<ID3D11CommandList> red, green;
  std::thread a([&] {
    com_ptr<ID3D11DeviceContext> d;
    ASSERT_EQ(device->CreateDeferredContext(0, d.put()), S_OK);
    float c[4] = {1, 0, 0, 1};
    d->ClearRenderTargetView(rtv.get(), c);
    // Recorded after the clear in the same list, so the copy must hold this list's red, not what
    // the target held before.
    d->CopyResource(readback.get(), target.get());
    ASSERT_EQ(d->FinishCommandList(FALSE, red.put()), S_OK);
  });
  std::thread b([&] {
    com_ptr<ID3D11DeviceContext> d;
    ASSERT_EQ(device->CreateDeferredContext(0, d.put()), S_OK);
    float c[4] = {0, 1, 0, 1};
    d->ClearRenderTargetView(rtv.get(), c);
    ASSERT_EQ(d->FinishCommandList(FALSE, green.put()), S_OK);
  });
  a.join();
  b.join();
  // Green runs first and red second, so red is what stays in the target and what the copy picks
  // up.
  context->ExecuteCommandList(green.get(), FALSE);
  context->ExecuteCommandList(red.get(), FALSE);
  D3D11_MAPPED_SUBRESOURCE m;
  // Without the do-not-wait flag, Map blocks until the copy has finished.
  ASSERT_EQ(context->Map(readback.get(), 0, D3D11_MAP_READ, 0, &m), S_OK);
  // Red is the lowest byte and alpha the highest when the four bytes are read as a little-endian
  // integer.
  EXPECT_EQ(*static_cast<std::uint32_t*>(m.pData), 0xff0000ffu);
  context->Unmap(readback.get(), 0);
  // The same list runs a second time, so executing it must not use it up.
  context->ExecuteCommandList(green.get(), FALSE);
  EXPECT_EQ(read(target.get()).at(0, 0), rgba(0, 255, 0, 255));
}

TEST_F(GpuTest, ImmediateOnlyAndDeferredOnlyCallsAreRefused) {
  com_ptr<ID3D11CommandList> list;
  EXPECT_EQ(context->FinishCommandList(FALSE, list.put()), DXGI_ERROR_INVALID_CALL);
  // A refused call must leave the output pointer null.
  EXPECT_EQ(list.get(), nullptr);
  com_ptr<ID3D11DeviceContext> deferred;
  ASSERT_EQ(device->CreateDeferredContext(0, deferred.put()), S_OK);
  auto staging = texture(2, 2, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 1, 1, 0, D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_READ);
  D3D11_MAPPED_SUBRESOURCE m;
  // A recording has not run yet, so there is nothing to read back from it.
  EXPECT_EQ(deferred->Map(staging.get(), 0, D3D11_MAP_READ, 0, &m), E_INVALIDARG);
  // An empty recording is a valid, empty list.
  ASSERT_EQ(deferred->FinishCommandList(FALSE, list.put()), S_OK);
  context->ExecuteCommandList(list.get(), FALSE);
}

} // namespace
} // namespace ostrel::platform::test
