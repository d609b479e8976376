#pragma once
// The mesh table ("mesh_points.json"): every mesh's name, dynamic flag,
// vertex arrays and triangles as JSON numbers.

#include <filesystem>
#include <functional>
#include <istream>
#include <memory>

#include "app/workspace/formats/block_dump.h"
#include "app/workspace/store/device_stores.h"

namespace ostrel::kelvo {

// One mesh as JSON, from the mesh it holds or into the (new, empty) mesh it holds.
class MeshLoadSaver2 : public IJsonSerialize, public IJsonDeserialize {
public:
  MeshLoadSaver2(std::shared_ptr<backend::MeshWrapper> mesh, backend::Device& device);
  nlohmann::json serialize() override;
  void deserialize(const nlohmann::json& entry) override;
  // Uploads `data` into the mesh.
  void load(const MeshData& data);

private:
  std::shared_ptr<backend::MeshWrapper> mesh_;
  backend::Device& device_;
};

// An entry's arrays, checked (inner arrays of exactly two or three numbers,
// lengths that match the positions, triangles within them), with per-vertex
// tangents made up when the entry has none.
MeshData parse_mesh_entry(const nlohmann::json& entry);
nlohmann::json mesh_entry(const MeshData& mesh, std::uint32_t mesh_id);

nlohmann::json serialize_mesh_table(MeshStore& store);
void deserialize_mesh_table(MeshStore& store, const nlohmann::json& data);

// The meshes of the table file at `path` added to `store` as the text streams in: each entry's arrays go into its
// mesh element by element, no document tree is built. A missing file holds none. Refuses what parse_mesh_entry
// refuses, and what read_json_table refuses of a file; every failure names the file and the mesh.
void read_mesh_table_file(MeshStore& store, const std::filesystem::path& path);

// The meshes of the table text `in` handed to `mesh` one by one, in order, as read_mesh_table_file reads them (no
// device needed). Throws as it does, without the file's name.
void read_mesh_table(std::istream& in, const std::function<void(MeshData& mesh, std::size_t index)>& mesh);

} // namespace ostrel::kelvo
