#pragma once
// The entry points of the 3D model import, exported by the main program: read a model from a
// file or from memory and make it a tree of game objects in the application's scene, with
// meshes, materials, skeletons and node animations.
//
// Thread rules: the calling thread, where the scene may change and the device context may be
// used (the application calls them from its user interface).

#include <memory>
#include <string>

#include <gsl/span>

#include "modelio/import_types.h"
#include "modelio/model_read.h"

namespace ostrel::backend {
template <int N> class IDeviceContext;
class MaterialManager;
} // namespace ostrel::backend

namespace ostrel::engine {
class IGameObject;
}

namespace ostrel::modelIO {

// What one import gives the presenter to know: the root object, else why there is none; and a note
// when the model came in as less than its file (ImportContext::note).
struct ImportOutcome {
  std::shared_ptr<engine::IGameObject> root;
  std::string cause;
  std::string note;
};

class SceneImporter {
public:
  // The object of the model's root node, already in the scene's root list; empty when the
  // model cannot be read or imported, which is logged, and then the scene is unchanged.
  static std::shared_ptr<engine::IGameObject> importer(const std::string& path, const SceneGetter& scene,
                                                       const TextureMap& textures, backend::IDeviceContext<0>& context,
                                                       backend::MaterialManager& materials,
                                                       const TextureLoader& loader);
  // The same for a whole model file in memory; `hint` stands for the file's extension.
  static std::shared_ptr<engine::IGameObject> import_from_memory(gsl::span<unsigned char> data, const std::string& hint,
                                                                 const SceneGetter& scene, const TextureMap& textures,
                                                                 backend::IDeviceContext<0>& context,
                                                                 backend::MaterialManager& materials,
                                                                 const TextureLoader& loader);
  // The stages over a file read apart (read_model_file, on any thread), on this thread: what
  // `importer` does after its read, with the cause of a failure and the note kept for the presenter.
  static ImportOutcome import_read(ModelRead read, const std::string& path, const SceneGetter& scene,
                                   const TextureMap& textures, backend::IDeviceContext<0>& context,
                                   backend::MaterialManager& materials, const TextureLoader& loader);
};

} // namespace ostrel::modelIO
