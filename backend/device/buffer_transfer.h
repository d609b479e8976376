#pragma once
// Vertex and index data between the CPU and a mesh's buffers, through
// staging buffers on the immediate context.
//
// Thread rules: the methods take the device mutex for their GPU work only;
// registry look-ups and buffer creation happen outside it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "backend/device/mesh_manager.h"

namespace ostrel::backend {

struct DevGroup;

class BufferTransfer {
public:
  BufferTransfer(DevGroup& group, MeshManager& meshes) : group_(group), meshes_(meshes) {}

  // Reads the buffer at `location` into `out` (resized to the buffer's bytes).
  // False, `out` untouched, when the mesh has no buffer there or the map fails.
  template <class T> bool read_attribute_buffer(std::uint32_t mesh, std::vector<T>& out, std::uint32_t location) {
    return read_vertices(mesh, location, [&out](std::size_t bytes) {
      if (out.size() * sizeof(T) != bytes) {
        out.resize(bytes / sizeof(T));
      }
      return std::pair<void*, std::size_t>{out.data(), out.size() * sizeof(T)};
    });
  }
  // Writes `bytes` of elements of `components` 4-byte values to `location`,
  // (re-)creating the buffer when it is missing or of another size.
  void write_attribute_buffer(std::uint32_t mesh, const void* data, std::uint32_t bytes, std::uint32_t components,
                              std::uint32_t location);
  // The same for the index buffer; `components` indices per primitive.
  void write_index_buffer(std::uint32_t mesh, const void* data, std::uint32_t bytes, std::uint32_t components);
  // Reads the index buffer; `resize` gets its byte width and gives the
  // destination. False without an index buffer.
  template <class T> bool read_index_buffer(std::uint32_t mesh, std::vector<T>& out) {
    return read_indices(mesh, [&out](std::size_t bytes) {
      if (out.size() * sizeof(T) != bytes) {
        out.resize(bytes / sizeof(T));
      }
      return std::pair<void*, std::size_t>{out.data(), out.size() * sizeof(T)};
    });
  }

private:
  using Destination = std::function<std::pair<void*, std::size_t>(std::size_t)>;
  bool read_vertices(std::uint32_t mesh, std::uint32_t location, const Destination& destination);
  bool read_indices(std::uint32_t mesh, const Destination& destination);
  bool read_buffer(platform::ID3D11Buffer* buffer, const Destination& destination);
  void write_buffer(platform::ID3D11Buffer* buffer, const void* data, std::uint32_t bytes);

  DevGroup& group_;
  MeshManager& meshes_;
};

} // namespace ostrel::backend
