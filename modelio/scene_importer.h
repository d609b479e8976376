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

namespace ostrel::backend {
template <int N> class IDeviceContext;
class MaterialManager;
} // namespace ostrel::backend

namespace ostrel::engine {
class IGameObject;
}

namespace ostrel::modelIO {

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
};

} // namespace ostrel::modelIO
