#pragma once
// The descriptor set of this layer. Textures and samplers are bound each at
// its own register (slot + base), with nulls in the gaps between them.
// Constant buffers keep a CPU shadow of their last data; writes go into the
// attached recording, or through the immediate context under the device
// mutex when none is attached.
//
// Thread rules: one recording thread at a time; no lock of its own.
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "backend/device/i_descriptor_set.h"
#include "platform/gpu/d3d11_device_context.h"

namespace ostrel::backend {

class DeviceDX11;

struct ConstantBufferEntry {
  platform::com_ptr<platform::ID3D11Buffer> buffer;
  std::uint64_t capacity = 0;
  std::vector<std::byte> shadow;
  std::size_t valid = 0;
};

class DescriptorImpl : public IDescriptorSet {
public:
  explicit DescriptorImpl(DeviceDX11& device) : device_(device) {}

  bool set_use_base_slot(bool use) override { return use_base_slot_ = use; }
  bool use_base_slot() override { return use_base_slot_; }
  void set_base_slot(std::int32_t slot) override { base_slot_ = slot; }
  void set_stages(const std::vector<std::int32_t>& stages) override;
  void attach(IDeviceContext<1>* context) override { attached_ = context; }
  void detach() override { attached_ = nullptr; }
  void set_texture(std::int32_t slot, std::uint32_t id) override;
  void set_texture(std::uint32_t slot, const std::shared_ptr<Texture>& texture) override;
  void set_sampler(std::uint32_t slot, const std::shared_ptr<Sampler>& sampler) override;
  void set_buffer(std::uint32_t slot, std::span<const std::byte> bytes) override;

  // Binds everything the set holds on `context`, for each stage of the list.
  void apply(platform::ID3D11DeviceContext* context);

  const std::map<std::uint32_t, ConstantBufferEntry>& constant_buffers() const { return buffers_; }

private:
  using ShaderView =
      std::pair<platform::com_ptr<platform::ID3D11Texture2D>, platform::com_ptr<platform::ID3D11ShaderResourceView>>;
  // The texture and a view of it; a depth texture gives a snapshot copy. During a recording,
  // the snapshot `previous` holds is written again when it has the copy's layout.
  ShaderView make_shader_view(const Texture& texture, const ShaderView* previous);

  DeviceDX11& device_;
  std::vector<std::int32_t> stages_;
  std::int32_t base_slot_ = 0;
  std::map<std::uint32_t, ConstantBufferEntry> buffers_;
  std::map<std::uint32_t, ShaderView> textures_;
  std::map<std::uint32_t, std::shared_ptr<Sampler>> samplers_;
  bool use_base_slot_ = true;
  IDeviceContext<1>* attached_ = nullptr;
};

} // namespace ostrel::backend
