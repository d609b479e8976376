#pragma once
// One import call: reads the model, runs the stages over it (node tree, animations, meshes,
// materials), creates the animation tasks, assembles each node object's components and, when
// all of that has succeeded, puts the model's root object into the scene.
//
// Thread rules: the calling thread only; it must be one where the scene may change and the
// device context may be used.

#include <memory>
#include <string>
#include <vector>

#include <gsl/span>

#include "modelio/import_types.h"
#include "modelio/model_read.h"

struct aiNode;
struct aiScene;

namespace ostrel::backend {
template <int N> class IDeviceContext;
class MaterialManager;
struct Material;
struct MeshWrapper;
} // namespace ostrel::backend

namespace ostrel::engine {
class IGameObject;
}

namespace ostrel::modelIO {

class AnimationImporter;
class BoneRegistry;
class MaterialImporter;
class MeshImporter;
class NodeTree;
struct BoneRecord;

// What one node's meshes give its object.
struct NodeMeshes {
  std::vector<std::weak_ptr<backend::Material>> materials;
  std::vector<BoneRecord> bones;
  std::shared_ptr<std::vector<std::shared_ptr<backend::MeshWrapper>>> meshes;
};

class ImportContext {
public:
  // Post-processing of every read: triangulate, generate normals, flip texture coordinates. The
  // trial read runs the same steps, each of which can crash on a malformed file.
  static constexpr unsigned read_flags = model_read_flags;

  ImportContext(SceneGetter scene_getter, backend::IDeviceContext<0>& device, backend::MaterialManager& materials,
                const TextureMap* textures);
  ImportContext(const ImportContext&) = delete;
  ImportContext& operator=(const ImportContext&) = delete;
  ~ImportContext();

  // The root object, in the scene; empty when the model cannot be read. Other failures are
  // exceptions, and then nothing has entered the scene.
  std::shared_ptr<engine::IGameObject> run_file(const std::string& path, const TextureLoader& loader);
  std::shared_ptr<engine::IGameObject> run_memory(gsl::span<unsigned char> data, const std::string& hint,
                                                  const TextureLoader& loader);
  // The stages over a read made already (on any thread), as run_file does after its read.
  std::shared_ptr<engine::IGameObject> run_read(ModelRead read, const TextureLoader& loader, bool tasks_first = true);
  // The stages over a scene read already; `tasks_first` creates the animation tasks before the
  // assembly (as a file read does) rather than after it. When `owned` is that same scene, the
  // vertex and face arrays of each mesh are freed once the mesh is on the device, so the import
  // never holds a model's geometry twice over.
  std::shared_ptr<engine::IGameObject> run_scene(const aiScene& scene, const TextureLoader& loader,
                                                 bool tasks_first = true, aiScene* owned = nullptr);

  // Why the last run gave no root object (empty after one that did, or after an exception).
  const std::string& cause() const { return cause_; }
  // What the presenter should know of a model that came in as less than its file: one with no
  // meshes at all, or only points and lines, is an empty group. Empty when it came in whole.
  const std::string& note() const { return note_; }

private:
  void import_animations(const aiScene& scene);
  NodeMeshes collect_node_meshes(const aiNode& node, const aiScene& scene);
  std::shared_ptr<engine::IGameObject> assemble_objects(const aiScene& scene);

  SceneGetter scene_getter_;
  backend::IDeviceContext<0>& device_;
  backend::MaterialManager& material_manager_;
  const TextureMap* textures_;
  std::unique_ptr<BoneRegistry> bones_;
  std::unique_ptr<MeshImporter> meshes_;
  std::unique_ptr<NodeTree> tree_;
  std::unique_ptr<AnimationImporter> animations_;
  std::unique_ptr<MaterialImporter> materials_;
  unsigned unnamed_nodes_ = 0;
  std::string cause_;
  std::string note_;
};

} // namespace ostrel::modelIO
