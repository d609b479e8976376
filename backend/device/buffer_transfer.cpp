/*
 * Moves vertex and index bytes between CPU memory and a mesh's GPU buffers. Reads copy the buffer
 * to a staging buffer, map that and fill the memory the caller's destination function provides.
 * Writes go through a staging buffer when the existing buffer has exactly the right size;
 * otherwise the mesh manager is told to set a new one. The work on the shared context runs under
 * the group's mutex.
 */
#include "backend/device/buffer_transfer.h"

#include <cstring>

#include "backend/device/creation_helpers.h"
#include "backend/device/device_dx11.h"
#include "backend/device/excpt.h"
#include "backend/device/log_throw.h"

namespace ostrel::backend {

using namespace platform;

bool BufferTransfer::read_vertices(std::uint32_t mesh, std::uint32_t location, const Destination& destination) {
  const MeshEntry entry = meshes_.entry(mesh);
  auto it = entry.vertex_buffers.find(location);
  if (it == entry.vertex_buffers.end()) {
    return false;
  }
  return read_buffer(it->second.buffer.get(), destination);
}

bool BufferTransfer::read_indices(std::uint32_t mesh, const Destination& destination) {
  const MeshEntry entry = meshes_.entry(mesh);
  if (!entry.index_buffer) {
    return false;
  }
  return read_buffer(entry.index_buffer.get(), destination);
}

// Default-usage buffers cannot be mapped, hence the staging copy of the same byte width. Map
// without a do-not-wait flag blocks until the GPU has finished the copy, and the mutex is held
// meanwhile.
bool BufferTransfer::read_buffer(ID3D11Buffer* buffer, const Destination& destination) {
  const UINT bytes = buffer->desc().ByteWidth;
  com_ptr<ID3D11Buffer> staging = make_staging_read_buffer(group_.device.get(), bytes);
  std::lock_guard lock(group_.mutex);
  group_.context->CopyResource(staging.get(), buffer);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (FAILED(group_.context->Map(staging.get(), 0, D3D11_MAP_READ, 0, &mapped))) {
    return false;
  }
  // The destination is asked for memory only once the map has succeeded, so a failed read leaves
  // the caller's vector as it was. The smaller size limits the copy: 10 bytes read as 4-byte
  // elements give 2 elements, so 8 bytes are copied.
  const auto [out, capacity] = destination(bytes);
  std::memcpy(out, mapped.pData, std::min<std::size_t>(bytes, capacity));
  group_.context->Unmap(staging.get(), 0);
  return true;
}

// `bytes` must equal the buffer's byte width, because CopyResource needs source and destination of
// identical size; both callers compare them first. The staging buffer has to be unmapped before
// the GPU copies from it.
void BufferTransfer::write_buffer(ID3D11Buffer* buffer, const void* data, std::uint32_t bytes) {
  com_ptr<ID3D11Buffer> staging = make_staging_write_buffer(group_.device.get(), bytes);
  std::lock_guard lock(group_.mutex);
  D3D11_MAPPED_SUBRESOURCE mapped{};
  if (FAILED(group_.context->Map(staging.get(), 0, D3D11_MAP_WRITE, 0, &mapped))) {
    log_throw<excpt::MemoryAccessError>("Cannot Map Stage Buffer Write");
  }
  std::memcpy(mapped.pData, data, bytes);
  group_.context->Unmap(staging.get(), 0);
  group_.context->CopyResource(buffer, staging.get());
}

void BufferTransfer::write_attribute_buffer(std::uint32_t mesh, const void* data, std::uint32_t bytes,
                                            std::uint32_t components, std::uint32_t location) {
  const MeshEntry entry = meshes_.entry(mesh);
  com_ptr<ID3D11Buffer> buffer;
  auto it = entry.vertex_buffers.find(location);
  if (it != entry.vertex_buffers.end() && it->second.buffer->desc().ByteWidth == bytes) {
    write_buffer(it->second.buffer.get(), data, bytes);
  } else {
    // A new buffer is made holding the data: no staging buffer (a fresh allocation of as many
    // bytes, each page faulted in) and no copy after it.
    meshes_.set_vertex_buffer(mesh, location, bytes, 4 * components, components, data);
  }
}

void BufferTransfer::write_index_buffer(std::uint32_t mesh, const void* data, std::uint32_t bytes,
                                        std::uint32_t components) {
  const MeshEntry entry = meshes_.entry(mesh);
  if (entry.index_buffer && entry.index_buffer->desc().ByteWidth == bytes) {
    write_buffer(entry.index_buffer.get(), data, bytes);
  } else {
    // The stride follows from 4-byte indices: 3 components give 12 bytes per primitive.
    meshes_.set_index_buffer(mesh, bytes, 4 * components, components, data);
  }
}

} // namespace ostrel::backend
