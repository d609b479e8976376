/*
 * Creates the native programs for the stages a description supplies and registers them under one
 * id. Nothing is registered until all supplied stages succeed. The handle's deleter clears the id
 * from the three maps, so the manager must outlive its handles.
 */
#include "backend/device/shader_manager.h"

#include "backend/device/logger.h"
#include "backend/device/map_at.h"

namespace ostrel::backend {

using namespace platform;

std::shared_ptr<Shader> ShaderManager::create_shader(std::string_view, const ShaderDesc& desc) {
  ShaderEntry entry;
  // An empty stage is skipped and its pointer stays null; an early return releases the stages
  // already created.
  if (!desc.vertex.empty() &&
      FAILED(device_->CreateVertexShader(desc.vertex.data(), desc.vertex.size(), nullptr, entry.vertex.put()))) {
    get_device_logger()->error("Vertex Shader Compilation Failed");
    return {};
  }
  if (!desc.pixel.empty() &&
      FAILED(device_->CreatePixelShader(desc.pixel.data(), desc.pixel.size(), nullptr, entry.pixel.put()))) {
    get_device_logger()->error("Pixel Shader Compilation Failed");
    return {};
  }
  if (!desc.geometry.empty() && FAILED(device_->CreateGeometryShader(desc.geometry.data(), desc.geometry.size(),
                                                                     nullptr, entry.geometry.put()))) {
    get_device_logger()->error("Geometry Shader Compilation Failed");
    return {};
  }
  std::shared_ptr<Shader> shader;
  {
    std::lock_guard lock(mutex_);
    const std::uint32_t id = next_id_++;
    shader = std::shared_ptr<Shader>(new Shader(id), [this](Shader* s) {
      // Takes the programs out under the lock, to be released after it is dropped.
      ShaderEntry removed;
      {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(s->id);
        if (it != entries_.end()) {
          removed = std::move(it->second);
          entries_.erase(it);
        }
        handles_.erase(s->id);
        vertex_code_.erase(s->id);
      }
      delete s;
    });
    entries_.try_emplace(id, std::move(entry));
    // Stored even when empty, so asking for a known shader without a vertex stage gives an empty
    // string, not an exception.
    vertex_code_.try_emplace(id, desc.vertex);
    handles_.try_emplace(id, shader);
  }
  get_device_logger()->debug("New Shader Add {}", shader->id);
  return shader;
}

ShaderEntry ShaderManager::entry(std::uint32_t id) const {
  std::lock_guard lock(mutex_);
  return map_at(entries_, id);
}

std::string ShaderManager::vertex_bytecode(std::uint32_t id) const {
  std::lock_guard lock(mutex_);
  return map_at(vertex_code_, id);
}

} // namespace ostrel::backend
