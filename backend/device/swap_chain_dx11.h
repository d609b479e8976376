#pragma once
// The swap chain of a window surface: back buffer registered as
// "Swap Chain Bck", depth texture "Swap_Chain Target" made on request and
// dropped on resize. Present and resize hold the device mutex.
//
// A present runs on the device's job thread, behind the command lists posted
// before it (the copy into the back buffer among them), so the frame that
// fills the back buffer also shows it without waiting for the GPU.
#include <functional>
#include <future>

#include "backend/device/job_executor.h"
#include "backend/device/swap_chain.h"
#include "backend/device/texture_manager.h"
#include "platform/gpu/dxgi_factory.h"
#include "platform/gpu/dxgi_swap_chain.h"

namespace ostrel::backend {

struct DevGroup;
class SurfaceContext;

class SwapChainDX11 : public ISwapChain {
public:
  // Failure: excpt::ResourceAllocationError "Error in Creating SwapChain".
  SwapChainDX11(platform::IDXGIFactory* factory, DevGroup& group, SurfaceContext* surface, TextureManager& textures,
                JobExecutor& jobs);
  // Waits for the present still queued: it must not reach a closed window.
  ~SwapChainDX11() override;

  // Queues the present; a changed client size waits for it, then resizes the buffers.
  void present() override;
  std::pair<std::uint32_t, std::uint32_t> size() override;
  std::vector<TargetLevel> targets() override;
  // The back-buffer handle, rebound to the current buffer 0.
  std::shared_ptr<Texture> get_back_buffer() override;
  // The depth texture of the back buffer's size (made again after a resize).
  std::shared_ptr<Texture> get_depth_texture();

private:
  platform::com_ptr<platform::ID3D11Texture2D> buffer0();
  std::shared_ptr<Texture> make_depth();
  // Waits for the last queued present; a failure of its job is logged.
  void join_present();

  DevGroup& group_;
  SurfaceContext* surface_;
  TextureManager& textures_;
  JobExecutor& jobs_;
  std::future<void> presented_;
  std::function<platform::com_ptr<platform::IDXGISwapChain>()> make_native_;
  platform::com_ptr<platform::IDXGISwapChain> native_;
  std::shared_ptr<Texture> back_buffer_;
  std::shared_ptr<Texture> depth_;
  std::pair<std::uint32_t, std::uint32_t> known_size_;
};

} // namespace ostrel::backend
