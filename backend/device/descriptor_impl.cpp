#include "backend/device/descriptor_impl.h"

#include <cstring>

#include "backend/device/check_hr.h"
#include "backend/device/creation_helpers.h"
#include "backend/device/deferred_context_impl.h"
#include "backend/device/device_dx11.h"
#include "backend/device/excpt.h"
#include "backend/device/log_throw.h"
#include "backend/device/logger.h"
#include "backend/device/map_at.h"
#include "backend/device/pixel_formats.h"

namespace ostrel::backend {

using namespace platform;

namespace {

std::uint64_t round16(std::uint64_t n) { return (n + 15) / 16 * 16; }

// Lays out `items` (slot -> value) from the lowest slot to the highest, nulls in the gaps.
template <class Map, class Get> auto dense_run(const Map& items, Get get) {
  using T = decltype(get(items.begin()->second));
  const std::uint32_t first = items.begin()->first;
  std::vector<T> run(items.rbegin()->first - first + 1, nullptr);
  for (const auto& [slot, value] : items) {
    run[slot - first] = get(value);
  }
  return std::pair{first, run};
}

} // namespace

void DescriptorImpl::set_stages(const std::vector<std::int32_t>& stages) {
  if (&stages != &stages_) {
    stages_ = stages;
  }
}

// An id whose texture was freed meanwhile (an interface image dropped while
// its draw list still names it) is the same as an unknown one: warned, and the
// slot keeps what it had.
void DescriptorImpl::set_texture(std::int32_t slot, std::uint32_t id) {
  std::shared_ptr<Texture> texture = device_.textures.find(id);
  if (!texture) {
    get_device_logger()->warn("Texture id {} not Found in Descriptor Set", id);
    return;
  }
  set_texture(static_cast<std::uint32_t>(slot), texture);
}

void DescriptorImpl::set_texture(std::uint32_t slot, const std::shared_ptr<Texture>& texture) {
  const auto previous = textures_.find(slot);
  textures_[slot] = make_shader_view(*texture, previous == textures_.end() ? nullptr : &previous->second);
}

DescriptorImpl::ShaderView DescriptorImpl::make_shader_view(const Texture& texture, const ShaderView* previous) {
  com_ptr<ID3D11Texture2D> native = device_.textures.native(texture.id);
  const D3D11_TEXTURE2D_DESC d = native->desc();
  const utils::pixel::format_kind kind = vector_at(texture.views, 0).meta.format.kind;
  ID3D11Device* device = device_.native_device();
  if (kind != utils::pixel::format_kind::depth && kind != utils::pixel::format_kind::depth_stencil) {
    return {native, make_shader_resource_view(device, native.get())};
  }
  // Depth cannot be sampled as it is: sample a copy in a colour format of the same texel size.
  const ImageView& first = texture.views[0];
  D3D11_TEXTURE2D_DESC copy_desc{};
  copy_desc.Width = static_cast<UINT>(first.meta.size.width);
  copy_desc.Height = static_cast<UINT>(first.meta.size.height);
  copy_desc.MipLevels = texture.mip_levels;
  copy_desc.ArraySize = texture.target == texture::target_type::cube_map ? 6 : 1;
  const DepthSnapshotFormat formats = depth_snapshot_format(d.Format);
  copy_desc.Format = formats.texture;
  copy_desc.SampleDesc = {1, 0};
  copy_desc.Usage = D3D11_USAGE_DEFAULT;
  copy_desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | (formats.depth_bind ? UINT(D3D11_BIND_DEPTH_STENCIL) : 0u);
  copy_desc.MiscFlags = copy_desc.ArraySize == 6 ? UINT(D3D11_RESOURCE_MISC_TEXTURECUBE) : 0u;
  // Set during a recording, the copy runs with that recording, so it sees what
  // the passes submitted before it wrote (a shadow map, say) and not the
  // texture as it is now.
  auto* deferred = dynamic_cast<DeferredContextImpl*>(attached_);
  const bool recording = deferred && deferred->native_context();
  // Recordings run in the order they are submitted, each after the last has finished, so a
  // recording may overwrite the snapshot that earlier ones read: a frame then copies into the
  // same memory every time instead of a fresh texture (and fresh pages) for every pass.
  if (recording && previous && previous->first && previous->second) {
    const D3D11_TEXTURE2D_DESC held = previous->first->desc();
    if (held.Width == copy_desc.Width && held.Height == copy_desc.Height && held.MipLevels == copy_desc.MipLevels &&
        held.ArraySize == copy_desc.ArraySize && held.Format == copy_desc.Format &&
        held.BindFlags == copy_desc.BindFlags && held.MiscFlags == copy_desc.MiscFlags) {
      copy_resource(deferred->native_context(), previous->first.get(), native.get());
      return *previous;
    }
  }
  com_ptr<ID3D11Texture2D> snapshot;
  check_hr(device->CreateTexture2D(&copy_desc, nullptr, snapshot.put()));
  if (recording) {
    copy_resource(deferred->native_context(), snapshot.get(), native.get());
  } else {
    std::lock_guard lock(device_.group.mutex);
    copy_resource(device_.group.context.get(), snapshot.get(), native.get());
  }
  return {snapshot, make_shader_resource_view(device, snapshot.get(), formats.view)};
}

void DescriptorImpl::set_sampler(std::uint32_t slot, const std::shared_ptr<Sampler>& sampler) {
  samplers_[slot] = sampler;
}

void DescriptorImpl::set_buffer(std::uint32_t slot, std::span<const std::byte> bytes) {
  const std::size_t n = bytes.size();
  auto it = buffers_.find(slot);
  if (it == buffers_.end() || it->second.capacity < n) {
    ConstantBufferEntry entry;
    entry.capacity = round16(n);
    entry.buffer = make_constant_buffer(device_.native_device(), static_cast<std::uint32_t>(entry.capacity));
    it = buffers_.insert_or_assign(slot, std::move(entry)).first;
  }
  ConstantBufferEntry& entry = it->second;
  if (entry.shadow.size() < entry.capacity) {
    entry.shadow.resize(entry.capacity);
  }
  std::memcpy(entry.shadow.data(), bytes.data(), n);
  entry.valid = n;
  auto* deferred = dynamic_cast<DeferredContextImpl*>(attached_);
  if (deferred && deferred->native_context()) {
    deferred->native_context()->UpdateSubresource(entry.buffer.get(), 0, nullptr, entry.shadow.data(),
                                                  static_cast<UINT>(n), 0);
    return;
  }
  std::lock_guard lock(device_.group.mutex);
  device_.group.context->UpdateSubresource(entry.buffer.get(), 0, nullptr, entry.shadow.data(), static_cast<UINT>(n),
                                           0);
}

void DescriptorImpl::apply(ID3D11DeviceContext* context) {
  const std::int32_t offset = use_base_slot_ ? base_slot_ : 0;
  for (std::int32_t stage : stages_) {
    for (const auto& [slot, entry] : buffers_) {
      ID3D11Buffer* buffer = entry.buffer.get();
      if (stage == vertex_stage) {
        context->VSSetConstantBuffers(slot + offset, 1, &buffer);
      } else if (stage == pixel_stage) {
        context->PSSetConstantBuffers(slot + offset, 1, &buffer);
      }
    }
  }
  if (!samplers_.empty()) {
    std::vector<com_ptr<ID3D11SamplerState>> states;
    auto [first, run] = dense_run(samplers_, [&](const std::shared_ptr<Sampler>& s) {
      states.push_back(device_.samplers.state(s->id));
      return states.back().get();
    });
    for (std::int32_t stage : stages_) {
      if (stage == vertex_stage) {
        context->VSSetSamplers(first + offset, static_cast<UINT>(run.size()), run.data());
      } else if (stage == pixel_stage) {
        context->PSSetSamplers(first + offset, static_cast<UINT>(run.size()), run.data());
      }
    }
  }
  if (!textures_.empty()) {
    auto [first, run] = dense_run(textures_, [](const ShaderView& v) { return v.second.get(); });
    for (std::int32_t stage : stages_) {
      if (stage == vertex_stage) {
        context->VSSetShaderResources(first + offset, static_cast<UINT>(run.size()), run.data());
      } else if (stage == pixel_stage) {
        context->PSSetShaderResources(first + offset, static_cast<UINT>(run.size()), run.data());
      }
    }
  }
}

} // namespace ostrel::backend
