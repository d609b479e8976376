// Event queries, the debug message store, and linear samplers on views
// whose format the driver cannot filter linearly.

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "gpu_fixture.h"

namespace ostrel::platform::test {
namespace {

TEST_F(GpuTest, EventQueryCompletesOnceTheWorkBeforeItsEndHasRun) {
  D3D11_QUERY_DESC desc{D3D11_QUERY_EVENT, 0};
  com_ptr<ID3D11Query> query;
  ASSERT_EQ(device->CreateQuery(&desc, query.put()), S_OK);
  // Never ended: nothing to wait for.
  BOOL done = FALSE;
  EXPECT_EQ(context->GetData(query.get(), &done, sizeof(done), 0), S_OK);
  EXPECT_TRUE(done);

  auto t = texture(64, 64, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
  auto rtv = target_view(t.get());
  bind(context.get(), ps_color.get(), rtv.get(), nullptr, 64, 64);
  auto q = quad(-1, -1, 1, 1, 0.5f, {0, 1, 0, 1});
  draw(context.get(), q.get());
  context->End(query.get());
  HRESULT hr = S_FALSE;
  for (int i = 0; i < 10000 && hr == S_FALSE; ++i) {
    hr = context->GetData(query.get(), nullptr, 0, D3D11_ASYNC_GETDATA_DONOTFLUSH);
    if (hr == S_FALSE)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(hr, S_OK);
  // Everything the query covered is on the GPU's side done: the draw is visible.
  EXPECT_EQ(device->back()->executor().done(device->back()->executor().last_submitted()), true);
  EXPECT_EQ(read(t.get()).at(32, 32), rgba(0, 255, 0, 255));
}

// A frame's end is waited for while the next frame runs: work queued after a mark must not
// hold it back, though the executor hands queued batches to the queue together.
TEST_F(GpuTest, AMarkIsDoneWhileWorkQueuedAfterItStillRuns) {
  vk::Executor& executor = device->back()->executor();
  const VkDevice vk = device->back()->handle();
  VkEventCreateInfo ei{VK_STRUCTURE_TYPE_EVENT_CREATE_INFO, nullptr, 0};
  VkEvent event = VK_NULL_HANDLE;
  ASSERT_EQ(vkCreateEvent(vk, &ei, nullptr, &event), VK_SUCCESS);
  // The executor is held until all that follows is queued, so it finds the batches side by side.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  executor.submit_job([released](VkQueue) { released.wait(); });
  auto before = std::make_shared<vk::Batch>(*device->back());
  before->finish();
  executor.submit(before);
  const std::uint64_t mark = executor.mark();
  // Runs until the host sets the event.
  auto after = std::make_shared<vk::Batch>(*device->back());
  vkCmdWaitEvents(after->commands(), 1, &event, VK_PIPELINE_STAGE_HOST_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0,
                  nullptr, 0, nullptr, 0, nullptr);
  after->finish();
  const std::uint64_t last = executor.submit(after);
  release.set_value();

  bool done = false;
  for (int i = 0; i < 5000 && !done; ++i) {
    done = executor.done(mark);
    if (!done)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(done);
  EXPECT_FALSE(executor.done(last));
  vkSetEvent(vk, event);
  executor.wait(last);
  EXPECT_TRUE(executor.done(last));
  vkDestroyEvent(vk, event, nullptr);
}

TEST_F(GpuTest, QueriesAndTheInfoQueueRefuseWhatTheyDoNotOffer) {
  D3D11_QUERY_DESC other{static_cast<D3D11_QUERY>(1), 0};
  com_ptr<ID3D11Query> query;
  EXPECT_EQ(device->CreateQuery(&other, query.put()), E_INVALIDARG);
  EXPECT_FALSE(query);
  EXPECT_EQ(device->CreateQuery(nullptr, query.put()), E_INVALIDARG);
  D3D11_QUERY_DESC event{D3D11_QUERY_EVENT, 0};
  ASSERT_EQ(device->CreateQuery(&event, query.put()), S_OK);
  BOOL wide[2] = {};
  EXPECT_EQ(context->GetData(query.get(), wide, sizeof(wide), 0), E_INVALIDARG);

  // This device has the debug flag; one made without it has no message store.
  com_ptr<ID3D11InfoQueue> queue;
  if (device->back()->instance().validation_enabled()) {
    ASSERT_EQ(device->QueryInterface(IID_ID3D11InfoQueue, reinterpret_cast<void**>(queue.put())), S_OK);
    EXPECT_EQ(queue->GetNumStoredMessages(), 0u);
  }
  com_ptr<ID3D11Device> plain;
  com_ptr<ID3D11DeviceContext> plain_context;
  ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION, plain.put(),
                              nullptr, plain_context.put()),
            S_OK);
  com_ptr<ID3D11InfoQueue> none;
  EXPECT_EQ(plain->QueryInterface(IID_ID3D11InfoQueue, reinterpret_cast<void**>(none.put())), E_NOINTERFACE);
  EXPECT_FALSE(none);
}

// The platform filters depth linearly; this driver cannot filter
// D24_UNORM_S8_UINT at all, so the stand-in reads it through a nearest twin
// of the sampler. Any validation message fails the fixture's tear-down.
TEST_F(GpuTest, LinearSamplerReadsADepthViewWithoutAValidationError) {
  auto d = texture(4, 4, DXGI_FORMAT_R24G8_TYPELESS, D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_SHADER_RESOURCE);
  D3D11_DEPTH_STENCIL_VIEW_DESC dd{DXGI_FORMAT_D24_UNORM_S8_UINT, D3D11_DSV_DIMENSION_TEXTURE2D, 0, {}};
  com_ptr<ID3D11DepthStencilView> dsv;
  ASSERT_EQ(device->CreateDepthStencilView(d.get(), &dd, dsv.put()), S_OK);
  D3D11_SHADER_RESOURCE_VIEW_DESC sd{DXGI_FORMAT_R24_UNORM_X8_TYPELESS, D3D11_SRV_DIMENSION_TEXTURE2D, {}};
  sd.Texture2D = {0, 1};
  com_ptr<ID3D11ShaderResourceView> srv;
  ASSERT_EQ(device->CreateShaderResourceView(d.get(), &sd, srv.put()), S_OK);
  context->ClearDepthStencilView(dsv.get(), D3D11_CLEAR_DEPTH, 0.25f, 0);

  auto sampler = this->sampler(D3D11_FILTER_MIN_MAG_MIP_LINEAR);
  float white[4] = {1, 1, 1, 1};
  auto material = buffer(D3D11_BIND_CONSTANT_BUFFER, 16, white);

  auto t = texture(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
  auto rtv = target_view(t.get());
  bind(context.get(), ps_texture.get(), rtv.get(), nullptr, 4, 4);
  ID3D11Buffer* cb = material.get();
  ID3D11ShaderResourceView* view = srv.get();
  ID3D11SamplerState* s = sampler.get();
  context->PSSetConstantBuffers(0, 1, &cb);
  context->PSSetShaderResources(0, 1, &view);
  context->PSSetSamplers(0, 1, &s);
  auto q = quad(-1, -1, 1, 1, 0.5f, {1, 1, 1, 1});
  draw(context.get(), q.get());
  EXPECT_EQ(read(t.get()).at(2, 2), rgba(64, 0, 0, 255));

  // The same sampler still filters colour views linearly: half-way between
  // a black and a white texel reads grey.
  const std::uint8_t texels[8] = {0, 0, 0, 255, 255, 255, 255, 255};
  D3D11_TEXTURE2D_DESC cd{
      2, 1, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0};
  D3D11_SUBRESOURCE_DATA init{texels, 8, 0};
  com_ptr<ID3D11Texture2D> colour;
  ASSERT_EQ(device->CreateTexture2D(&cd, &init, colour.put()), S_OK);
  com_ptr<ID3D11ShaderResourceView> colour_view;
  ASSERT_EQ(device->CreateShaderResourceView(colour.get(), nullptr, colour_view.put()), S_OK);
  auto one = texture(1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
  auto one_rtv = target_view(one.get());
  bind(context.get(), ps_texture.get(), one_rtv.get(), nullptr, 1, 1);
  view = colour_view.get();
  context->PSSetShaderResources(0, 1, &view);
  draw(context.get(), q.get());
  const int grey = read(one.get()).at(0, 0)[0];
  EXPECT_GT(grey, 100);
  EXPECT_LT(grey, 155);
}

TEST(SpirvModule, PairsEachTextureWithTheSamplerItIsSampledWith) {
  vk::SpirvModule module(ps_texture_spv, ps_texture_spv_size, vk::ShaderStage::pixel);
  // t0 and s0, after the register shifts of the build.
  ASSERT_EQ(module.sampled_pairs().size(), 1u);
  EXPECT_EQ(module.sampled_pairs()[0], (vk::SampledPair{32, 16}));
  vk::SpirvModule loads_only(ps_sample_depth_spv, ps_sample_depth_spv_size, vk::ShaderStage::pixel);
  EXPECT_TRUE(loads_only.sampled_pairs().empty());
}

// Threads recording on their own contexts ask for the same few pipelines at once: each is made
// once, and every thread gets it.
TEST_F(GpuTest, PipelinesAskedForTogetherAreEachMadeOnce) {
  constexpr int kThreads = 8, kBlends = 4;
  std::vector<com_ptr<ID3D11BlendState>> blends(kBlends);
  // A write mask of its own per state.
  for (int b = 0; b < kBlends; ++b)
    blends[b] = additive_blend(static_cast<UINT8>(b + 1));
  std::vector<com_ptr<ID3D11Texture2D>> targets;
  std::vector<com_ptr<ID3D11RenderTargetView>> views;
  for (int t = 0; t < kThreads; ++t) {
    targets.push_back(texture(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET));
    views.push_back(target_view(targets.back().get()));
  }
  auto q = quad(-1, -1, 1, 1, 0.5f, {1, 1, 1, 1});
  const std::uint64_t before = device->back()->pipelines().created();
  std::vector<com_ptr<ID3D11CommandList>> lists(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      com_ptr<ID3D11DeviceContext> deferred;
      ASSERT_EQ(device->CreateDeferredContext(0, deferred.put()), S_OK);
      const float black[4] = {0, 0, 0, 0};
      deferred->ClearRenderTargetView(views[t].get(), black);
      bind(deferred.get(), ps_color.get(), views[t].get(), nullptr, 4, 4);
      for (int b = 0; b < kBlends; ++b) {
        deferred->OMSetBlendState(blends[(b + t) % kBlends].get(), nullptr, 0xffffffff);
        draw(deferred.get(), q.get());
      }
      ASSERT_EQ(deferred->FinishCommandList(FALSE, lists[t].put()), S_OK);
    });
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(device->back()->pipelines().created() - before, std::uint64_t(kBlends));
  for (int t = 0; t < kThreads; ++t) {
    context->ExecuteCommandList(lists[t].get(), FALSE);
    // Masks 1..4 together write red, green and blue, each once.
    EXPECT_EQ(read(targets[t].get()).at(1, 1), rgba(255, 255, 255, 0)) << "thread " << t;
  }
}

} // namespace
} // namespace ostrel::platform::test
