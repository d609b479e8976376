#pragma once
// The sampler registry: description and native state by sampler id.
//
// Lock: `mutex_` guards `entries_` and `counter_`.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "backend/device/resource_descs.h"
#include "platform/gpu/d3d11_device.h"

namespace ostrel::backend {

struct SamplerEntry {
  std::weak_ptr<Sampler> sampler;
  SamplerDesc desc;
  platform::com_ptr<platform::ID3D11SamplerState> state;
};

class SamplerManager {
public:
  explicit SamplerManager(platform::ID3D11Device* device)
      : device_(platform::com_ptr<platform::ID3D11Device>::copy(device)) {}
  SamplerManager(const SamplerManager&) = delete;
  SamplerManager& operator=(const SamplerManager&) = delete;

  // A new sampler (the first id is 1). Bad filters or address modes:
  // excpt::InvalidConfigError.
  std::shared_ptr<Sampler> create_sampler(const SamplerDesc& desc);
  // Replaces description and state; std::out_of_range when unknown.
  void update(std::uint32_t id, const SamplerDesc& desc);
  SamplerDesc desc(std::uint32_t id) const;
  platform::com_ptr<platform::ID3D11SamplerState> state(std::uint32_t id) const;

  // The native description of `desc`.
  static platform::D3D11_SAMPLER_DESC to_native(const SamplerDesc& desc);

private:
  platform::com_ptr<platform::ID3D11SamplerState> make_state(const SamplerDesc& desc) const;

  platform::com_ptr<platform::ID3D11Device> device_;
  mutable std::mutex mutex_;
  std::map<std::uint32_t, SamplerEntry> entries_;
  std::uint32_t counter_ = 0;
};

} // namespace ostrel::backend
