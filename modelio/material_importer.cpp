/*
 * Turns the scene's materials into engine materials made by the material manager, with their
 * colours, shininess and diffuse and specular textures. All of this happens in the constructor;
 * afterwards material() only looks up the result by the scene's material index. A texture is
 * sought by its path among the known textures first and then through the loader, and one that
 * cannot be found leaves its slot as it was.
 */
#include "modelio/material_importer.h"

#include <string_view>

#include <assimp/material.h>
#include <assimp/scene.h>

#include "backend/graph/material.h"
#include "backend/graph/material_manager.h"
#include "backend/graph/material_properties.h"
#include "base/text.h"
#include "modelio/logger.h"

namespace ostrel::modelIO {

namespace {

using ColorSetter = void (*)(backend::material::MetaDataList&, const backend::material::Color&);

// The program's usual ambient, for a material whose file gives none: without it the draw list
// would give ambient (0, 0, 0, 0), and the model's pixels would be written transparent.
const backend::material::Color default_ambient{0.1f, 0.1f, 0.1f, 1.0f};
// The diffuse colour of a textured material whose file gives none, so the texture shows as it is.
const backend::material::Color white{1.0f, 1.0f, 1.0f, 1.0f};

// Returns whether the file gives this colour. When it does not, the material is left untouched, so
// the caller can choose a fallback.
bool import_color(const aiMaterial& source, const char* key, const char* what, ColorSetter set,
                  backend::Material& material) {
  aiColor4D color(0.0f, 0.0f, 0.0f, 0.0f);
  if (aiGetMaterialColor(&source, key, 0, 0, &color) != aiReturn_SUCCESS) {
    return false;
  }
  auto log = get_logger();
  log->debug("Material {} Has {} color", material.name, what);
  // The file's alpha is not used.
  set(material.properties, {color.r, color.g, color.b, 1.0f});
  log->debug("color r: {} g: {} b: {} a: {}", color.r, color.g, color.b, 1.0f);
  return true;
}

using TextureSetter = void (*)(backend::material::MetaDataList&, const std::shared_ptr<backend::Texture>&);

} // namespace

MaterialImporter::MaterialImporter(const aiScene& scene, const TextureMap& textures, backend::MaterialManager& manager,
                                   TextureLoader loader)
    : textures_(textures), manager_(manager), loader_(std::move(loader)) {
  import_materials(scene);
}

void MaterialImporter::import_materials(const aiScene& scene) {
  auto log = get_logger();
  for (unsigned i = 0; i < scene.mNumMaterials; ++i) {
    const aiMaterial& source = *scene.mMaterials[i];
    const std::string name = utils::utf8_or_latin1(source.GetName().C_Str());
    auto created = manager_.create_material("default", name);
    auto material = created.lock();
    if (!material) {
      continue;
    }
    if (!import_color(source, "$clr.ambient", "ambient", &backend::material::set_ambient, *material)) {
      backend::material::set_ambient(material->properties, default_ambient);
    }
    // White is set only when the colour is missing and a diffuse texture is named; with neither,
    // the diffuse property stays unset. A diffuse texture that later fails to resolve still leaves
    // the white in place.
    if (!import_color(source, "$clr.diffuse", "diffuse", &backend::material::set_diffuse, *material) &&
        aiGetMaterialTextureCount(&source, aiTextureType_DIFFUSE) > 0) {
      // The texture is multiplied by the diffuse colour: without one it would draw black.
      backend::material::set_diffuse(material->properties, white);
    }
    import_color(source, "$clr.specular", "specular", &backend::material::set_specular, *material);
    float shininess = 0.0f;
    if (aiGetMaterialFloatArray(&source, "$mat.shininess", 0, 0, &shininess, nullptr) == aiReturn_SUCCESS) {
      log->debug("Material {} Has shineness", material->name);
      backend::material::set_shineness(material->properties, shininess);
      log->debug("shineness : {}", shininess);
    }
    const struct {
      aiTextureType type;
      const char* what;
      TextureSetter set;
    } slots[] = {{aiTextureType_DIFFUSE, "diffuse", &backend::material::set_diffuse_texture},
                 {aiTextureType_SPECULAR, "specular", &backend::material::set_specular_texture}};
    for (const auto& slot : slots) {
      // Each texture of the slot is tried in turn. With three of which only the first two resolve,
      // the second stays, since a failed look-up sets nothing.
      for (unsigned t = 0; t < aiGetMaterialTextureCount(&source, slot.type); ++t) {
        log->debug("Material {} Has {} Texture", material->name, slot.what);
        // A later texture that resolves replaces an earlier one.
        if (auto texture = find_texture(source, slot.type, t)) {
          slot.set(material->properties, texture);
        }
      }
    }
    // Keyed by scene index rather than appended, because a material the manager did not give is
    // skipped above: if 1 of 0 to 2 is missing, 2 must still be found as 2.
    materials_.emplace(i, created);
  }
}

// An index with no entry gives an empty pointer, which callers detect with expired().
std::weak_ptr<backend::Material> MaterialImporter::material(unsigned index) const {
  auto found = materials_.find(index);
  return found != materials_.end() ? found->second : std::weak_ptr<backend::Material>();
}

std::shared_ptr<backend::Texture> MaterialImporter::find_texture(const aiMaterial& material, int type,
                                                                 unsigned index) const {
  aiString path;
  aiGetMaterialTexture(&material, static_cast<aiTextureType>(type), index, &path, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr);
  const std::string_view wanted(path.data, path.length);
  // The known names are compared with the path as converted text, while the loader below receives
  // the path's bytes as the file has them.
  const std::string wanted_name = utils::utf8_or_latin1(wanted);
  // The map is keyed by texture, not by name, so finding a name takes a walk through it; if two
  // textures share a name, the first in key order wins.
  for (const auto& [texture, name] : textures_) {
    if (name == wanted_name) {
      return texture;
    }
  }
  if (loader_) {
    try {
      if (auto texture = loader_(wanted)) {
        return texture;
      }
    } catch (const TextureUnreadable&) {
      // The loader has already logged this failure, so the warnings below are skipped.
      return nullptr;
    }
  }
  auto log = get_logger();
  log->warn("Texture {} not found in texture container ", wanted);
  if (loader_) {
    log->warn("Texture {} not found in Assets", wanted);
  }
  return nullptr;
}

} // namespace ostrel::modelIO
