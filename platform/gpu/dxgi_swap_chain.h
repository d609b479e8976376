#pragma once
// IDXGISwapChain: a window's chain of back buffers. The back buffer is an
// ordinary R8G8B8A8/B8G8R8A8 texture (render target, shader resource, copy
// destination); Present copies it to the window.
// Threads: Present and ResizeBuffers under the caller's device lock, as the
// immediate context.

#include <memory>

#include "platform/gpu/d3d11_device.h"
#include "platform/window/native_window.h"

namespace ostrel::platform {

namespace vk {
class VulkanSwapchain;
}

class IDXGISwapChain : public IUnknown {
public:
  // Out pointer cleared first; E_INVALIDARG for a bad description,
  // DXGI_ERROR_UNSUPPORTED when the device cannot present to the window.
  static HRESULT create(ID3D11Device* device, const DXGI_SWAP_CHAIN_DESC& desc, IDXGISwapChain** chain);

  // Submits the device's immediate work, then shows the back buffer.
  HRESULT Present(UINT sync_interval, UINT flags);
  // Only buffer 0 and IID_ID3D11Texture2D. E_OUTOFMEMORY or
  // DXGI_ERROR_DEVICE_REMOVED, once, after a present failed for that reason;
  // DXGI_ERROR_INVALID_CALL after a failed resize.
  HRESULT GetBuffer(UINT buffer, REFIID riid, void** surface);
  // Zero sizes take the window's client size. Fails with
  // DXGI_ERROR_INVALID_CALL while someone else holds the back buffer.
  HRESULT ResizeBuffers(UINT count, UINT width, UINT height, DXGI_FORMAT format, UINT flags);
  HRESULT GetDesc(DXGI_SWAP_CHAIN_DESC* desc) const;

protected:
  ~IDXGISwapChain() override;

private:
  IDXGISwapChain(ID3D11Device* device, const DXGI_SWAP_CHAIN_DESC& desc);
  HRESULT make_back_buffer();

  com_ptr<ID3D11Device> device_;
  DXGI_SWAP_CHAIN_DESC desc_;
  std::unique_ptr<vk::VulkanSwapchain> chain_;
  com_ptr<ID3D11Texture2D> back_buffer_;
};

} // namespace ostrel::platform
