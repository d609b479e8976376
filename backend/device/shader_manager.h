#pragma once
// The shader registry: native programs of each stage by shader id, and the
// vertex program's bytes for input layouts.
//
// Lock: `mutex_` guards the three maps and `next_id_`.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "backend/device/resource_descs.h"
#include "platform/gpu/d3d11_device.h"

namespace ostrel::backend {

struct ShaderEntry {
  platform::com_ptr<platform::ID3D11VertexShader> vertex;
  platform::com_ptr<platform::ID3D11PixelShader> pixel;
  platform::com_ptr<platform::ID3D11GeometryShader> geometry;
};

class ShaderManager {
public:
  explicit ShaderManager(platform::ID3D11Device* device) : device_(device) {}
  ShaderManager(const ShaderManager&) = delete;
  ShaderManager& operator=(const ShaderManager&) = delete;

  // Empty when a stage is rejected ("... Shader Compilation Failed" logged);
  // no id is used then. The first id is 1. `name` is not used.
  std::shared_ptr<Shader> create_shader(std::string_view name, const ShaderDesc& desc);
  // Copies; std::out_of_range "invalid map<K, T> key" when unknown.
  ShaderEntry entry(std::uint32_t id) const;
  std::string vertex_bytecode(std::uint32_t id) const;

private:
  platform::ID3D11Device* device_;
  mutable std::mutex mutex_;
  std::uint32_t next_id_ = 1;
  std::map<std::uint32_t, std::weak_ptr<Shader>> handles_;
  std::map<std::uint32_t, ShaderEntry> entries_;
  std::map<std::uint32_t, std::string> vertex_code_;
};

} // namespace ostrel::backend
