#pragma once
// The mesh registry: per mesh id, its vertex buffers by attribute location and
// its index buffer. Handles remove their entry when the last one goes.
//
// Lock: `mutex_` guards `entries_` and `counter_`; entries are read as copies
// and buffers replaced through the setters, so no caller holds it while it
// works on the GPU.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "backend/device/resource_handles.h"
#include "platform/gpu/d3d11_device.h"

namespace ostrel::backend {

struct VertexBufferEntry {
  platform::com_ptr<platform::ID3D11Buffer> buffer;
  std::uint32_t stride = 0;
  std::uint32_t count = 0;
};

struct MeshEntry {
  std::weak_ptr<Mesh> mesh;
  std::map<std::uint32_t, VertexBufferEntry> vertex_buffers;
  platform::com_ptr<platform::ID3D11Buffer> index_buffer;
  std::uint32_t index_stride = 0;
  std::uint32_t index_count = 0;
};

class MeshManager {
public:
  explicit MeshManager(platform::ID3D11Device* device) : device_(device) {}
  MeshManager(const MeshManager&) = delete;
  MeshManager& operator=(const MeshManager&) = delete;

  // A new mesh; the first id is 1.
  std::shared_ptr<Mesh> create_mesh(Mesh::DrawMode mode);
  // A copy of the entry; std::out_of_range "invalid map<K, T> key" when unknown.
  MeshEntry entry(std::uint32_t id) const;
  // Creates a vertex buffer of `bytes` (holding `initial`'s bytes when given) and stores it at
  // `slot` (replacing what was there); returns it.
  platform::com_ptr<platform::ID3D11Buffer> set_vertex_buffer(std::uint32_t id, std::uint32_t slot, std::uint32_t bytes,
                                                              std::uint32_t stride, std::uint32_t count,
                                                              const void* initial = nullptr);
  // The same for the index buffer; `stride` is the bytes of one primitive.
  platform::com_ptr<platform::ID3D11Buffer> set_index_buffer(std::uint32_t id, std::uint32_t bytes,
                                                             std::uint32_t stride, std::uint32_t count,
                                                             const void* initial = nullptr);
  bool contains(std::uint32_t id) const;

private:
  platform::ID3D11Device* device_;
  mutable std::mutex mutex_;
  std::map<std::uint32_t, MeshEntry> entries_;
  std::uint32_t counter_ = 0;
};

} // namespace ostrel::backend
