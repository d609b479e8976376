#pragma once
// A device for harnesses whose readers never reach the GPU: the stores need
// one to exist, and every creation gives nothing.

#include <memory>

#include "backend/device/device.h"

namespace fuzz_support {

class NoDevice : public ostrel::backend::Device {
public:
  bool jobs_pending() override { return false; }
  std::shared_ptr<ostrel::backend::IDeviceContext<0>> create_immediate_context() override { return nullptr; }
  std::shared_ptr<ostrel::backend::IDeviceContext<1>> create_deferred_context() override { return nullptr; }
  std::shared_ptr<ostrel::backend::IRenderGraph> create_render_graph() override { return nullptr; }
  std::shared_ptr<ostrel::backend::IRenderPassSystem> create_render_pass_system() override { return nullptr; }
  std::uint32_t api_minor_version() override { return 0; }
  ostrel::backend::ApiInfo api_info() override { return {}; }
  std::shared_ptr<ostrel::backend::ISwapChain> create_swap_chain(ostrel::backend::ISurfaceContext*) override {
    return nullptr;
  }
};

} // namespace fuzz_support
