/*
 * Keeps the mesh table in step with the lifetime of the handles given out: `create_mesh` adds an
 * entry and the handle's deleter erases it. The setters create the GPU buffer first and take the
 * lock just to store it, so a slow creation does not hold up other threads. An unknown id
 * therefore throws after the buffer was made, and the table stays unchanged.
 */
#include "backend/device/mesh_manager.h"

#include "backend/device/creation_helpers.h"
#include "backend/device/logger.h"
#include "backend/device/map_at.h"

namespace ostrel::backend {

using namespace platform;

std::shared_ptr<Mesh> MeshManager::create_mesh(Mesh::DrawMode mode) {
  std::uint32_t id;
  {
    std::lock_guard lock(mutex_);
    id = ++counter_;
  }
  // The custom deleter captures `this`, so the manager must outlive every handle. It locks
  // `mutex_`, which is not recursive, so the last handle must never be released while that lock is
  // held.
  std::shared_ptr<Mesh> mesh(new Mesh(id, mode), [this](Mesh* m) {
    get_device_logger()->debug("Remove Mesh");
    // Declared outside the locked block so that the entry's buffers are released after the mutex
    // is free.
    MeshEntry removed;
    {
      std::lock_guard lock(mutex_);
      auto it = entries_.find(m->id);
      if (it != entries_.end()) {
        removed = std::move(it->second);
        entries_.erase(it);
      }
    }
    delete m;
  });
  {
    std::lock_guard lock(mutex_);
    // The entry holds `mesh` weakly; a shared pointer here would keep the count above zero and the
    // deleter would never run.
    entries_.try_emplace(id, MeshEntry{mesh, {}, {}, 0, 0});
  }
  get_device_logger()->debug("Create Mesh");
  return mesh;
}

MeshEntry MeshManager::entry(std::uint32_t id) const {
  std::lock_guard lock(mutex_);
  return map_at(entries_, id);
}

com_ptr<ID3D11Buffer> MeshManager::set_vertex_buffer(std::uint32_t id, std::uint32_t slot, std::uint32_t bytes,
                                                     std::uint32_t stride, std::uint32_t count, const void* initial) {
  com_ptr<ID3D11Buffer> buffer = make_vertex_buffer(device_, bytes, stride, initial);
  // Declared before the lock, so it is destroyed after it: the replaced buffer is released with
  // the mutex already free.
  VertexBufferEntry old;
  std::lock_guard lock(mutex_);
  // `[slot]` adds an empty entry when the location is new, so slots can be filled in any order and
  // with gaps.
  VertexBufferEntry& slot_entry = map_at(entries_, id).vertex_buffers[slot];
  old = std::move(slot_entry);
  slot_entry = VertexBufferEntry{buffer, stride, count};
  return buffer;
}

com_ptr<ID3D11Buffer> MeshManager::set_index_buffer(std::uint32_t id, std::uint32_t bytes, std::uint32_t stride,
                                                    std::uint32_t count, const void* initial) {
  com_ptr<ID3D11Buffer> buffer = make_index_buffer(device_, bytes, stride, initial);
  std::lock_guard lock(mutex_);
  MeshEntry& entry = map_at(entries_, id);
  entry.index_buffer = buffer;
  entry.index_stride = stride;
  entry.index_count = count;
  return buffer;
}

bool MeshManager::contains(std::uint32_t id) const {
  std::lock_guard lock(mutex_);
  return entries_.count(id) != 0;
}

} // namespace ostrel::backend
