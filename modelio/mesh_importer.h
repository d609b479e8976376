#pragma once
// The mesh stage of one import: a device mesh per model mesh (positions at location 0, normals
// at 2, texture coordinates at 3, bone ids at 5 and weights at 6, triangles as indices), and a
// bone record per skinned mesh. Everything happens in the constructor.
//
// Thread rules: the importing thread only; uploads go through the immediate context, which
// serialises them on the device's lock.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct aiMesh;
struct aiScene;

namespace ostrel::backend {
template <int N> class IDeviceContext;
struct MeshWrapper;
} // namespace ostrel::backend

namespace ostrel::engine {
class IGameObject;
}

namespace ostrel::modelIO {

class BoneRegistry;
class NodeTree;

// The bones that move one vertex; unused slots hold id 0 and weight 0.
struct BoneInfluence {
  std::array<std::uint32_t, 4> bone_ids{};
  std::array<float, 4> weights{};
};

// The arrays of one mesh as they are uploaded.
struct MeshArrays {
  std::vector<std::array<float, 3>> positions;
  std::vector<std::array<float, 3>> normals;
  std::vector<BoneInfluence> influences;
  std::vector<std::array<std::uint32_t, 3>> triangles;
  std::vector<std::array<float, 2>> tex_coords;
};

// Frees the vertex and face arrays of `mesh` (names, bones and material index stay).
void release_mesh_arrays(aiMesh& mesh);

class MeshImporter {
public:
  // Told the index of each mesh once nothing reads that mesh of the scene any more: after its
  // arrays are copied, while they go onto the device, from a helper thread for a large mesh; the
  // call has returned before the next mesh is read.
  using Uploaded = std::function<void(unsigned)>;

  // Builds every mesh that has a triangle; one without (points, lines, no vertices) is left out, as
  // only triangles are drawn. A face of more than three indices throws std::runtime_error
  // "No of Faces > 3", device failures their own. A bone naming no node is left out (logged once).
  MeshImporter(const aiScene& scene, BoneRegistry& bones, const NodeTree& tree, backend::IDeviceContext<0>& context,
               Uploaded uploaded = {});
  MeshImporter(const MeshImporter&) = delete;
  MeshImporter& operator=(const MeshImporter&) = delete;

  // The wrapper of mesh `index` of the scene, null for a mesh left out; std::out_of_range past the last.
  const std::shared_ptr<backend::MeshWrapper>& mesh(unsigned index) const { return meshes_.at(index); }
  std::size_t size() const { return meshes_.size(); }
  // How many meshes were left out for having no triangle.
  std::size_t left_out() const { return left_out_; }

  // The arrays of `mesh`. Faces of fewer than three indices (points, lines) and faces naming a
  // vertex the mesh does not have are left out.
  static MeshArrays gather_arrays(const aiMesh& mesh);
  // One influence per vertex from the mesh's bones, and the mesh's bone record in `bones`; none
  // (and no record) when no bone of the mesh names a node.
  static std::vector<BoneInfluence> collect_bone_influences(BoneRegistry& bones, unsigned mesh_index,
                                                            const aiMesh& mesh, const NodeTree& tree);
  // The number of ancestors of `bone`.
  static std::size_t bone_depth(const engine::IGameObject& bone);

private:
  void import_meshes(const aiScene& scene);
  static std::shared_ptr<backend::MeshWrapper> build_mesh(const MeshArrays& arrays, backend::IDeviceContext<0>& context,
                                                          const std::string& name);
  static void upload_bone_influences(backend::IDeviceContext<0>& context, backend::MeshWrapper& wrapper,
                                     const std::vector<BoneInfluence>& influences);

  BoneRegistry& bones_;
  const NodeTree& tree_;
  backend::IDeviceContext<0>& context_;
  Uploaded uploaded_;
  std::vector<std::shared_ptr<backend::MeshWrapper>> meshes_;
  std::size_t left_out_ = 0;
};

} // namespace ostrel::modelIO
