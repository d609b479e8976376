/*
 * Ties a window's Vulkan swapchain to one Direct3D texture that the application draws into.
 * create() builds the swapchain and then the texture; each frame GetBuffer hands out the texture
 * and Present flushes the immediate context before copying it to the window. ResizeBuffers drops
 * the texture, resizes the swapchain and makes a new texture. A null back_buffer_ marks a chain
 * whose resize failed, and both GetBuffer and Present refuse to work on it.
 */
#include "platform/gpu/dxgi_swap_chain.h"

#include <malloc.h>

#include <spdlog/spdlog.h>

#include "platform/gpu/d3d11_device_context.h"
#include "platform/gpu/vk_faults.h"
#include "platform/gpu/vk_swapchain.h"

namespace ostrel::platform {

IDXGISwapChain::IDXGISwapChain(ID3D11Device* device, const DXGI_SWAP_CHAIN_DESC& desc)
    : device_(com_ptr<ID3D11Device>::copy(device)), desc_(desc) {}

// The texture goes before the swapchain, and device_, declared first, is released after both.
IDXGISwapChain::~IDXGISwapChain() {
  back_buffer_.reset();
  chain_.reset();
}

HRESULT IDXGISwapChain::create(ID3D11Device* device, const DXGI_SWAP_CHAIN_DESC& desc, IDXGISwapChain** out) {
  *out = nullptr;
  DXGI_FORMAT f = desc.BufferDesc.Format;
  if ((f != DXGI_FORMAT_R8G8B8A8_UNORM && f != DXGI_FORMAT_B8G8R8A8_UNORM) || desc.BufferCount == 0 ||
      desc.SampleDesc.Count != 1 || !desc.OutputWindow)
    return E_INVALIDARG;
  // From here on the com_ptr owns the half-built chain, so each early return below destroys it;
  // detach() passes the reference to the caller on success.
  com_ptr<IDXGISwapChain> chain = com_ptr<IDXGISwapChain>::attach(new IDXGISwapChain(device, desc));
  DXGI_MODE_DESC& mode = chain->desc_.BufferDesc;
  // One zero is enough to replace both sizes: 1280 by 0 becomes the whole client area. The clamp
  // below then turns an empty client area into 1 by 1.
  if (mode.Width == 0 || mode.Height == 0)
    desc.OutputWindow->client_size(mode.Width, mode.Height);
  mode.Width = std::max(1u, mode.Width);
  mode.Height = std::max(1u, mode.Height);
  try {
    auto& back = device->back();
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    if (!back->instance().surfaces_supported() ||
        desc.OutputWindow->create_vulkan_surface(back->instance().handle(), &surface) != VK_SUCCESS)
      return DXGI_ERROR_UNSUPPORTED;
    chain->chain_ = std::make_unique<vk::VulkanSwapchain>(back, surface, mode.Width, mode.Height, false);
  } catch (const std::exception& e) {
    spdlog::error("CreateSwapChain: {}", e.what());
    return DXGI_ERROR_UNSUPPORTED;
  }
  if (HRESULT hr = chain->make_back_buffer(); FAILED(hr))
    return hr;
  *out = chain.detach();
  return S_OK;
}

// Takes the size from the swapchain, not from the request, so that desc_, the texture and the
// swapchain agree even if the swapchain settled on another extent. Needs chain_ to be set and
// back_buffer_ to be empty.
HRESULT IDXGISwapChain::make_back_buffer() {
  VkExtent2D extent = chain_->extent();
  desc_.BufferDesc.Width = extent.width;
  desc_.BufferDesc.Height = extent.height;
  D3D11_TEXTURE2D_DESC td{extent.width,
                          extent.height,
                          1,
                          1,
                          desc_.BufferDesc.Format,
                          {1, 0},
                          D3D11_USAGE_DEFAULT,
                          D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE,
                          0,
                          0};
  return device_->CreateTexture2D(&td, nullptr, back_buffer_.put());
}

HRESULT IDXGISwapChain::Present(UINT, UINT) {
  if (HRESULT hr = device_->GetDeviceRemovedReason(); FAILED(hr))
    return hr;
  if (!back_buffer_)
    return DXGI_ERROR_INVALID_CALL;
  com_ptr<ID3D11DeviceContext> context;
  device_->GetImmediateContext(context.put());
  // Submits the drawing still recorded in the context, so that it precedes the copy made by
  // present().
  context->Flush();
  try {
    chain_->present(back_buffer_->image());
  } catch (const std::exception& e) {
    spdlog::error("Present: {}", e.what());
    return DXGI_ERROR_INVALID_CALL;
  }
  return S_OK;
}

HRESULT IDXGISwapChain::GetBuffer(UINT buffer, REFIID riid, void** surface) {
  if (surface)
    *surface = nullptr;
  if (!surface || buffer != 0)
    return E_INVALIDARG;
  if (!(riid == IID_ID3D11Texture2D))
    return E_NOINTERFACE;
  // A present that failed for good shows here, once: the owner asks for the
  // buffer before each frame's copy into it.
  switch (chain_->take_failure()) {
  case VK_SUCCESS:
    break;
  case VK_ERROR_OUT_OF_HOST_MEMORY:
  case VK_ERROR_OUT_OF_DEVICE_MEMORY:
    return E_OUTOFMEMORY;
  default:
    return DXGI_ERROR_DEVICE_REMOVED;
  }
  // None after a failed resize.
  if (!back_buffer_)
    return DXGI_ERROR_INVALID_CALL;
  back_buffer_->AddRef();
  *surface = back_buffer_.get();
  return S_OK;
}

HRESULT IDXGISwapChain::ResizeBuffers(UINT count, UINT width, UINT height, DXGI_FORMAT format, UINT) {
  if (format != DXGI_FORMAT_UNKNOWN && format != DXGI_FORMAT_R8G8B8A8_UNORM && format != DXGI_FORMAT_B8G8R8A8_UNORM)
    return E_INVALIDARG;
  // An injected fault takes the same exit as a back buffer held elsewhere.
  if (vk::take_fault(vk::FaultSite::buffers_held) != VK_SUCCESS)
    return DXGI_ERROR_INVALID_CALL;
  if (back_buffer_) {
    // Release returns the count that is left, so this pair reads it without changing it: 1 means
    // the chain is the sole owner, 2 means someone still holds the buffer. The test comes before
    // desc_ is touched, so a refused call changes nothing.
    back_buffer_->AddRef();
    if (back_buffer_->Release() > 1)
      return DXGI_ERROR_INVALID_CALL;
  }
  if (width == 0 || height == 0)
    desc_.OutputWindow->client_size(width, height);
  // DXGI_FORMAT_UNKNOWN keeps the present format, as a count of 0 keeps the present buffer count.
  if (format != DXGI_FORMAT_UNKNOWN)
    desc_.BufferDesc.Format = format;
  if (count)
    desc_.BufferCount = count;
  // Dropped before the resize, so if that throws, the pointer stays null and later calls see the
  // failure.
  back_buffer_.reset();
  try {
    chain_->resize(std::max(1u, width), std::max(1u, height));
  } catch (const std::exception& e) {
    spdlog::error("ResizeBuffers: {}", e.what());
    return DXGI_ERROR_DEVICE_REMOVED;
  }
  // The old buffers' memory is free now, but the C library keeps what is freed inside its heaps (buffers this big
  // go there once one was freed), and buffers of the other size do not fit into it: a window toggled to full
  // screen and back would keep a set of buffers each time. Hand the free memory back.
  malloc_trim(0);
  return make_back_buffer();
}

HRESULT IDXGISwapChain::GetDesc(DXGI_SWAP_CHAIN_DESC* desc) const {
  if (!desc)
    return E_INVALIDARG;
  *desc = desc_;
  return S_OK;
}

} // namespace ostrel::platform
