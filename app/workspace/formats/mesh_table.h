#pragma once
// The mesh table ("mesh_points.json"): every mesh's name, dynamic flag,
// vertex arrays and triangles as JSON numbers.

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

} // namespace ostrel::kelvo
