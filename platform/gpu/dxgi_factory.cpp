/*
 * Lists the Vulkan instance's physical devices as DXGI adapters and starts swap chain creation.
 * CreateDXGIFactory obtains the shared instance, the factory passes it to each adapter it makes,
 * and an adapter is just that instance plus an index into devices().
 */
#include "platform/gpu/dxgi_factory.h"

#include <spdlog/spdlog.h>

#include "platform/gpu/d3d11_device.h"
#include "platform/gpu/dxgi_swap_chain.h"

namespace ostrel::platform {

IDXGIAdapter::IDXGIAdapter(std::shared_ptr<vk::VulkanInstance> instance, std::size_t index)
    : instance_(std::move(instance)), index_(index) {}

HRESULT IDXGIAdapter::GetDesc(DXGI_ADAPTER_DESC* desc) const {
  if (!desc)
    return E_INVALIDARG;
  *desc = {};
  const vk::PhysicalDeviceInfo& info = instance_->devices()[index_];
  // Stops at 127 characters so that the last element of the zeroed 128-element Description stays
  // the terminator.
  std::size_t n = std::min<std::size_t>(info.name.size(), 127);
  // Going through unsigned char keeps a byte such as 0xE9 at 233 instead of sign-extending it.
  for (std::size_t i = 0; i < n; ++i)
    desc->Description[i] = static_cast<unsigned char>(info.name[i]);
  desc->VendorId = info.vendor_id;
  desc->DeviceId = info.device_id;
  desc->DedicatedVideoMemory = info.device_local_bytes;
  desc->SharedSystemMemory = info.host_bytes;
  desc->AdapterLuid = {static_cast<DWORD>(index_), 0};
  return S_OK;
}

IDXGIFactory::IDXGIFactory(std::shared_ptr<vk::VulkanInstance> instance) : instance_(std::move(instance)) {}

HRESULT IDXGIFactory::EnumAdapters(UINT index, IDXGIAdapter** adapter) {
  if (adapter)
    *adapter = nullptr;
  if (!adapter)
    return E_INVALIDARG;
  // With two devices, indices 0 and 1 succeed and 2 ends the enumeration. Asking twice for one
  // index gives two separate adapter objects.
  if (index >= instance_->devices().size())
    return DXGI_ERROR_NOT_FOUND;
  *adapter = new IDXGIAdapter(instance_, index);
  return S_OK;
}

HRESULT IDXGIFactory::CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc, IDXGISwapChain** chain) {
  if (chain)
    *chain = nullptr;
  // A null device also casts to null, so it fails the check below like an object of another type.
  auto* d3d = dynamic_cast<ID3D11Device*>(device);
  if (!d3d || !desc || !chain || !desc->OutputWindow)
    return E_INVALIDARG;
  return IDXGISwapChain::create(d3d, *desc, chain);
}

HRESULT CreateDXGIFactory(REFIID riid, void** factory) {
  if (factory)
    *factory = nullptr;
  if (!factory)
    return E_INVALIDARG;
  if (!(riid == IID_IDXGIFactory))
    return E_NOINTERFACE;
  try {
    *factory = new IDXGIFactory(vk::VulkanInstance::get(false));
    return S_OK;
  } catch (const std::exception& e) {
    spdlog::error("CreateDXGIFactory: {}", e.what());
    return DXGI_ERROR_SDK_COMPONENT_MISSING;
  }
}

} // namespace ostrel::platform
