/*
 * Presents a window's back buffer through the job executor and keeps the registered textures in
 * step with the window's size. A present queues the native call, then compares the client size
 * with the last known one. On a change it waits for the job, releases the textures' hold on the
 * old buffers, resizes, and puts the new buffer under the same id. At most one present is in
 * flight, because each call first joins the last.
 */
#include "backend/device/swap_chain_dx11.h"

#include "backend/device/check_hr.h"
#include "backend/device/device_dx11.h"
#include "backend/device/excpt.h"
#include "backend/device/log_throw.h"
#include "backend/device/logger.h"
#include "backend/device/surface_context.h"

namespace ostrel::backend {

using namespace platform;

namespace {

std::pair<std::uint32_t, std::uint32_t> client(const SurfaceContext* surface) {
  const SurfaceSize s = surface->client_size();
  return {s.width, s.height};
}

} // namespace

SwapChainDX11::SwapChainDX11(IDXGIFactory* factory, DevGroup& group, SurfaceContext* surface, TextureManager& textures,
                             JobExecutor& jobs)
    : group_(group), surface_(surface), textures_(textures), jobs_(jobs) {
  com_ptr<ID3D11Device> device = group.device;
  make_native_ = [factory, device, surface]() {
    DXGI_SWAP_CHAIN_DESC desc{};
    // Zero width and height make DXGI take the size from the window's client area.
    desc.BufferDesc = {0, 0, {0, 0}, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 0};
    desc.SampleDesc = {1, 0};
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    // The flip model needs at least two buffers and no multisampling.
    desc.BufferCount = 2;
    desc.OutputWindow = surface->native_window();
    desc.Windowed = TRUE;
    desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL;
    desc.Flags = 0;
    com_ptr<IDXGISwapChain> chain;
    if (FAILED(factory->CreateSwapChain(device.get(), &desc, chain.put()))) {
      log_throw<excpt::ResourceAllocationError>("Error in Creating SwapChain");
    }
    return chain;
  };
  native_ = make_native_();
  back_buffer_ = textures_.create_texture("Swap Chain Bck", buffer0());
  known_size_ = client(surface_);
}

SwapChainDX11::~SwapChainDX11() {
  // Comes first so that the queued job has let go of the chain before the members are released.
  join_present();
  depth_.reset();
  back_buffer_.reset();
  native_.reset();
  make_native_ = nullptr;
}

com_ptr<ID3D11Texture2D> SwapChainDX11::buffer0() {
  com_ptr<ID3D11Texture2D> buffer;
  check_hr(native_->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(buffer.put())));
  return buffer;
}

void SwapChainDX11::join_present() {
  // Not valid before the first present, nor after get() has consumed the result.
  if (!presented_.valid()) {
    return;
  }
  try {
    presented_.get();
  } catch (const std::exception& e) {
    get_device_logger()->error("Present: {}", e.what());
  }
}

void SwapChainDX11::present() {
  // The previous present has long run unless the GPU is behind; its failure is logged here.
  join_present();
  // Shared so that the job can be copied; a std::promise by itself can only be moved.
  auto done = std::make_shared<std::promise<void>>();
  presented_ = done->get_future();
  jobs_.post([&group = group_, native = native_, done]() mutable {
    try {
      std::lock_guard lock(group.mutex);
      native->Present(0, 0);
    } catch (...) {
      native.reset();
      done->set_exception(std::current_exception());
      return;
    }
    // Let go before the waiter wakes: the chain must go on the thread that owns the window.
    native.reset();
    done->set_value();
  });
  if (client(surface_) == known_size_) {
    return;
  }
  // ResizeBuffers replaces the buffer the queued present shows.
  join_present();
  {
    // Taken only after the join: the job locks the same mutex, and waiting for it from in here
    // could deadlock.
    std::lock_guard lock(group_.mutex);
    com_ptr<ID3D11DeviceContext> context;
    group_.device->GetImmediateContext(context.put());
    // ResizeBuffers fails while anything still holds the old buffers.
    textures_.release_native(back_buffer_->id);
    if (depth_) {
      textures_.release_native(depth_->id);
    }
    context->Flush();
    context->ClearState();
    check_hr(native_->ResizeBuffers(2, 0, 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0));
    get_device_logger()->info("Swap Chain Buffers Resize");
    // The id stays the same, so handles held elsewhere now refer to the new buffer.
    textures_.replace(back_buffer_->id, buffer0());
  }
  depth_.reset();
  // Updated last: if the resize throws, the old size stays and a later present tries again while
  // the sizes differ.
  known_size_ = client(surface_);
}

std::pair<std::uint32_t, std::uint32_t> SwapChainDX11::size() {
  // Read from the buffer, not the window, which may have changed size since the last present.
  const D3D11_TEXTURE2D_DESC d = buffer0()->desc();
  return {d.Width, d.Height};
}

std::shared_ptr<Texture> SwapChainDX11::get_back_buffer() {
  textures_.replace(back_buffer_->id, buffer0());
  return back_buffer_;
}

std::vector<TargetLevel> SwapChainDX11::targets() {
  get_back_buffer();
  std::vector<TargetLevel> out;
  for (const ImageView& view : back_buffer_->views) {
    out.push_back({view.texture, view.level});
  }
  return out;
}

std::shared_ptr<Texture> SwapChainDX11::make_depth() {
  const auto [w, h] = size();
  TextureDesc desc;
  desc.generate_mips = 0;
  desc.meta = utils::ImageMetaData({w, h}, utils::pixel::depth24_stencil8, {});
  return textures_.create_depth_stencil_texture("Swap_Chain Target", desc);
}

std::shared_ptr<Texture> SwapChainDX11::get_depth_texture() {
  if (!depth_) {
    depth_ = make_depth();
  }
  const auto [w, h] = size();
  const utils::ImgSize& d = depth_->views.at(0).meta.size;
  // Either side differing forces a new one: a 1920 x 1080 depth texture is replaced when the
  // buffer is 1280 x 720.
  if (d.width != w || d.height != h) {
    depth_ = make_depth();
  }
  return depth_;
}

} // namespace ostrel::backend
