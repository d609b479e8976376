/*
 * Turns sampler descriptions into native states and keeps both by id. Creating and updating build
 * the native state first, so a rejected description changes nothing in the registry, and take the
 * lock only to store it. Handles read their description back through the registry and their
 * deleter drops the entry, so the manager must outlive them.
 */
#include "backend/device/sampler_manager.h"

#include "backend/device/check_hr.h"
#include "backend/device/excpt.h"
#include "backend/device/log_throw.h"
#include "backend/device/map_at.h"

namespace ostrel::backend {

using namespace platform;

namespace {

// Modes 2 and 3 both clamp; a mode above 4 throws instead of falling back to a default.
D3D11_TEXTURE_ADDRESS_MODE to_address(std::uint32_t mode) {
  switch (mode) {
  case 0:
    return D3D11_TEXTURE_ADDRESS_WRAP;
  case 1:
    return D3D11_TEXTURE_ADDRESS_MIRROR;
  case 2:
  case 3:
    return D3D11_TEXTURE_ADDRESS_CLAMP;
  case 4:
    return D3D11_TEXTURE_ADDRESS_MIRROR_ONCE;
  default:
    log_throw<excpt::InvalidConfigError>("To Dx11 Config Error");
  }
}

} // namespace

D3D11_SAMPLER_DESC SamplerManager::to_native(const SamplerDesc& desc) {
  // Index: mag * 4 + min * 2 + mip.
  static const D3D11_FILTER kFilters[8] = {
      D3D11_FILTER_MIN_MAG_MIP_POINT,
      D3D11_FILTER_MIN_MAG_POINT_MIP_LINEAR,
      D3D11_FILTER_MIN_LINEAR_MAG_MIP_POINT,
      D3D11_FILTER_MIN_LINEAR_MAG_POINT_MIP_LINEAR,
      D3D11_FILTER_MIN_POINT_MAG_LINEAR_MIP_POINT,
      D3D11_FILTER_MIN_POINT_MAG_MIP_LINEAR,
      D3D11_FILTER_MIN_MAG_LINEAR_MIP_POINT,
      D3D11_FILTER_MIN_MAG_MIP_LINEAR,
  };
  // Keeps the index below inside the table: the largest accepted combination gives 4 + 2 + 1 = 7.
  if (desc.mag_filter > 1 || desc.min_filter > 1 || desc.mip_filter > 1) {
    log_throw<excpt::InvalidConfigError>("Sample filter Invalid Combination not found");
  }
  D3D11_SAMPLER_DESC d{};
  // Mag 1, min 0, mip 1 gives 4 + 0 + 1 = 5: point minification, linear magnification and mips.
  d.Filter = kFilters[desc.mag_filter * 4 + desc.min_filter * 2 + desc.mip_filter];
  d.AddressU = to_address(desc.address_u);
  d.AddressV = to_address(desc.address_v);
  d.AddressW = to_address(desc.address_w);
  d.MipLODBias = desc.mip_lod_bias;
  d.MaxAnisotropy = 16;
  d.ComparisonFunc = D3D11_COMPARISON_ALWAYS;
  d.MinLOD = desc.min_lod;
  d.MaxLOD = desc.max_lod;
  return d;
}

com_ptr<ID3D11SamplerState> SamplerManager::make_state(const SamplerDesc& desc) const {
  const D3D11_SAMPLER_DESC d = to_native(desc);
  com_ptr<ID3D11SamplerState> state;
  check_hr(device_->CreateSamplerState(&d, state.put()));
  return state;
}

std::shared_ptr<Sampler> SamplerManager::create_sampler(const SamplerDesc& desc) {
  com_ptr<ID3D11SamplerState> state = make_state(desc);
  std::lock_guard lock(mutex_);
  const std::uint32_t id = ++counter_;
  // The description callback looks the id up at each call, so existing handles see later updates.
  // It locks the mutex and must not run while that is held.
  std::shared_ptr<Sampler> sampler(new Sampler(id, [this, id] { return this->desc(id); }), [this](Sampler* s) {
    // Declared outside the locked block so that the native state is released after the mutex is
    // unlocked.
    SamplerEntry removed;
    {
      std::lock_guard lock(mutex_);
      auto it = entries_.find(s->id);
      if (it != entries_.end()) {
        removed = std::move(it->second);
        entries_.erase(it);
      }
    }
    delete s;
  });
  // The entry holds a weak reference; a shared one would keep the handle alive and its deleter
  // would never run.
  entries_.try_emplace(id, SamplerEntry{sampler, desc, std::move(state)});
  return sampler;
}

void SamplerManager::update(std::uint32_t id, const SamplerDesc& desc) {
  com_ptr<ID3D11SamplerState> state = make_state(desc);
  std::lock_guard lock(mutex_);
  SamplerEntry& entry = map_at(entries_, id);
  entry.desc = desc;
  entry.state = std::move(state);
}

SamplerDesc SamplerManager::desc(std::uint32_t id) const {
  std::lock_guard lock(mutex_);
  return map_at(entries_, id).desc;
}

com_ptr<ID3D11SamplerState> SamplerManager::state(std::uint32_t id) const {
  std::lock_guard lock(mutex_);
  return map_at(entries_, id).state;
}

} // namespace ostrel::backend
