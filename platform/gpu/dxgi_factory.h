#pragma once
// IDXGIFactory and IDXGIAdapter: one adapter per Vulkan 1.3 physical device,
// in the loader's order. Immutable; thread-safe.

#include <memory>

#include "platform/gpu/com_ptr.h"
#include "platform/gpu/d3d11_types.h"
#include "platform/gpu/vk_instance.h"

namespace ostrel::platform {

class IDXGISwapChain;

class IDXGIAdapter : public IUnknown {
public:
  IDXGIAdapter(std::shared_ptr<vk::VulkanInstance> instance, std::size_t index);
  // Description is the device name; DedicatedVideoMemory its largest
  // device-local heap.
  HRESULT GetDesc(DXGI_ADAPTER_DESC* desc) const;

  const std::shared_ptr<vk::VulkanInstance>& instance() const { return instance_; }
  std::size_t index() const { return index_; }

private:
  std::shared_ptr<vk::VulkanInstance> instance_;
  std::size_t index_;
};

class IDXGIFactory : public IUnknown {
public:
  explicit IDXGIFactory(std::shared_ptr<vk::VulkanInstance> instance);
  // DXGI_ERROR_NOT_FOUND past the last adapter.
  HRESULT EnumAdapters(UINT index, IDXGIAdapter** adapter);
  // `device` is the ID3D11Device that renders into the chain.
  HRESULT CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** chain);

private:
  std::shared_ptr<vk::VulkanInstance> instance_;
};

// Only IID_IDXGIFactory is known; other identifiers give E_NOINTERFACE.
HRESULT CreateDXGIFactory(REFIID riid, void** factory);

} // namespace ostrel::platform
