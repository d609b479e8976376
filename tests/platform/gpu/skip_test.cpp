// Draws that cannot be recorded are skipped: one counter and one first-time log line per reason,
// and the totals logged when the device goes.

#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "gpu_fixture.h"

namespace ostrel::platform::test {
namespace {

// Records what the stand-in logs while alive.
class DefaultLogCapture {
public:
  DefaultLogCapture() : previous_(spdlog::default_logger()) {
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out_);
    sink->set_pattern("%v");
    spdlog::set_default_logger(std::make_shared<spdlog::logger>("skips", sink));
  }
  ~DefaultLogCapture() { spdlog::set_default_logger(previous_); }
  std::size_t count(const std::string& text) const {
    const std::string all = out_.str();
    std::size_t n = 0;
    for (auto at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
      ++n;
    return n;
  }

private:
  std::ostringstream out_;
  std::shared_ptr<spdlog::logger> previous_;
};

TEST_F(GpuTest, SkippedDrawsAreCountedAndLoggedOncePerReason) {
  auto t = texture(4, 4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
  auto rtv = target_view(t.get());
  auto q = quad(-1, -1, 1, 1, 0.5f, {1, 1, 1, 1});
  struct Case {
    const char* line;
    DrawSkip why;
    std::function<void(ID3D11DeviceContext*)> draw;
  };
  const Case cases[] = {
      {"draw skipped: no vertex program", DrawSkip::no_vertex_program,
       [&](ID3D11DeviceContext* c) {
         ID3D11RenderTargetView* view = rtv.get();
         c->OMSetRenderTargets(1, &view, nullptr);
         draw(c, q.get());
       }},
      {"draw skipped: no render target", DrawSkip::no_render_target,
       [&](ID3D11DeviceContext* c) {
         bind(c, ps_color.get(), nullptr, nullptr, 4, 4);
         draw(c, q.get());
       }},
      {"draw skipped: no primitive topology", DrawSkip::no_primitive_topology,
       [&](ID3D11DeviceContext* c) {
         bind(c, ps_color.get(), rtv.get(), nullptr, 4, 4);
         c->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED);
         draw(c, q.get());
       }},
      {"draw skipped: empty viewport", DrawSkip::empty_viewport,
       [&](ID3D11DeviceContext* c) {
         bind(c, ps_color.get(), rtv.get(), nullptr, 4, 4);
         const D3D11_VIEWPORT empty{0, 0, 0, 4, 0, 1};
         c->RSSetViewports(1, &empty);
         draw(c, q.get());
       }},
      {"draw skipped: no index buffer", DrawSkip::no_index_buffer,
       [&](ID3D11DeviceContext* c) {
         bind(c, ps_color.get(), rtv.get(), nullptr, 4, 4);
         c->DrawIndexed(6, 0, 0);
       }},
  };
  const DefaultLogCapture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Twice, on two contexts: one count each, one line in all.
    for (int round = 0; round < 2; ++round) {
      com_ptr<ID3D11DeviceContext> deferred;
      ASSERT_EQ(device->CreateDeferredContext(0, deferred.put()), S_OK);
      c.draw(deferred.get());
    }
    EXPECT_EQ(device->skipped_draws(c.why), 2u);
    EXPECT_EQ(log.count(c.line), 1u);
  }
  // A drawable state draws and counts nothing.
  bind(context.get(), ps_color.get(), rtv.get(), nullptr, 4, 4);
  draw(context.get(), q.get());
  EXPECT_EQ(read(t.get()).at(1, 1), rgba(255, 255, 255, 255));
  for (const Case& c : cases)
    EXPECT_EQ(device->skipped_draws(c.why), 2u);
}

TEST(DeviceSkips, TheTotalsAreLoggedWhenTheDeviceGoes) {
  const DefaultLogCapture log;
  {
    com_ptr<ID3D11Device> device;
    com_ptr<ID3D11DeviceContext> context;
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0, D3D11_SDK_VERSION,
                                device.put(), nullptr, context.put()),
              S_OK);
    for (int i = 0; i < 3; ++i)
      context->Draw(3, 0);
    context->DrawIndexed(3, 0, 0);
  }
  EXPECT_EQ(log.count("draws skipped: no vertex program 3, no index buffer 1"), 1u);
}

} // namespace
} // namespace ostrel::platform::test
