#pragma once
// The material stage of one import: one "default" material per model material, with its
// colours (alpha always 1; an ambient the file lacks is the program's usual (0.1, 0.1, 0.1, 1), a
// diffuse colour it lacks is white when it names a diffuse texture), shininess and diffuse and
// specular textures. Everything happens in the constructor; the
// materials belong to the material manager.
//
// Thread rules: the importing thread only.

#include <map>
#include <memory>

#include "modelio/import_types.h"

struct aiMaterial;
struct aiScene;

namespace ostrel::backend {
class MaterialManager;
struct Material;
} // namespace ostrel::backend

namespace ostrel::modelIO {

class MaterialImporter {
public:
  // Creates every material; the material manager's exceptions leave the constructor.
  MaterialImporter(const aiScene& scene, const TextureMap& textures, backend::MaterialManager& manager,
                   TextureLoader loader);
  MaterialImporter(const MaterialImporter&) = delete;
  MaterialImporter& operator=(const MaterialImporter&) = delete;

  // The material made for model material `index`; empty when there is none.
  std::weak_ptr<backend::Material> material(unsigned index) const;

  // The texture of `type` at `index` of `material`: from the texture map by exact path, else from
  // the loader; empty when neither has it (logged only then).
  std::shared_ptr<backend::Texture> find_texture(const aiMaterial& material, int type, unsigned index) const;

private:
  void import_materials(const aiScene& scene);

  const TextureMap& textures_;
  backend::MaterialManager& manager_;
  std::map<unsigned, std::weak_ptr<backend::Material>> materials_;
  TextureLoader loader_;
};

} // namespace ostrel::modelIO
