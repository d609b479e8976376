#pragma once
// Shader inputs of a pass (textures, samplers, constant buffers) by register
// slot, for a list of ShaderStage codes. Bindings persist until overwritten.
//
// Thread rules: one recording thread at a time.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace ostrel::backend {

template <int N> class IDeviceContext;
class Texture;
class Sampler;

// The stage codes a descriptor set is bound to; other codes bind nothing.
enum ShaderStage : std::int32_t {
  vertex_stage = 0,
  pixel_stage = 1,
};

class IDescriptorSet {
public:
  virtual ~IDescriptorSet() = default;
  virtual bool set_use_base_slot(bool use) = 0;
  virtual bool use_base_slot() = 0;
  virtual void set_base_slot(std::int32_t slot) = 0;
  virtual void set_stages(const std::vector<std::int32_t>& stages) = 0;
  // While attached, constant-buffer writes are recorded into `context`'s
  // current recording; detach before that recording ends.
  virtual void attach(IDeviceContext<1>* context) = 0;
  virtual void detach() = 0;
  // The registered texture `id`; a texture whose handle is gone is logged and skipped.
  virtual void set_texture(std::int32_t slot, std::uint32_t id) = 0;
  // Depth textures are bound through a snapshot copy taken now.
  virtual void set_texture(std::uint32_t slot, const std::shared_ptr<Texture>& texture) = 0;
  virtual void set_sampler(std::uint32_t slot, const std::shared_ptr<Sampler>& sampler) = 0;
  // Writes `bytes` into the slot's constant buffer (16-byte rounded capacity).
  virtual void set_buffer(std::uint32_t slot, std::span<const std::byte> bytes) = 0;
};

} // namespace ostrel::backend
