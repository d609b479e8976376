#pragma once
// The workspace's device-object stores: textures, meshes, samplers and
// materials, each with its JSON table. The block dump fills and reads the
// first three through the same stores.

#include <filesystem>
#include <memory>

#include "app/workspace/store/dev_obj_store.h"
#include "app/workspace/store/store_packs.h"
#include "backend/device/device.h"
#include "backend/device/resource_handles.h"
#include "backend/graph/material.h"
#include "backend/graph/material_manager.h"
#include "backend/pass_base/mesh_wrapper.h"
#include "plugins/framework/plugin_contract.h"

namespace ostrel::kelvo {

inline constexpr const char* default_workspace_folder = "./kelvo_workspace/default";

class TextureStore : public IJsonSerialize,
                     public IJsonDeserialize,
                     public UniqueIndexStore<std::shared_ptr<backend::Texture>, TextureExtData> {
public:
  explicit TextureStore(backend::Device& device_, std::filesystem::path folder = default_workspace_folder)
      : device(device_), image_folder(std::move(folder)) {}

  // The texture's device id.
  std::uint64_t unique_id(const std::shared_ptr<backend::Texture>& texture) const override;
  // The texture table ("textures.json"); PNG files go to the image folder.
  nlohmann::json serialize() override;
  void deserialize(const nlohmann::json& data) override;

  bool store_image(std::uint32_t index) const;
  void set_store_image(std::uint32_t index, bool value);

  backend::Device& device;
  std::filesystem::path image_folder;
};

class MeshStore : public IJsonSerialize,
                  public IJsonDeserialize,
                  public UniqueIndexStore<std::shared_ptr<backend::MeshWrapper>> {
public:
  explicit MeshStore(backend::Device& device_) : device(device_) {}

  // The device id of the wrapped mesh.
  std::uint64_t unique_id(const std::shared_ptr<backend::MeshWrapper>& mesh) const override;
  // The mesh table ("mesh_points.json").
  nlohmann::json serialize() override;
  void deserialize(const nlohmann::json& data) override;

  backend::Device& device;
};

class SamplerStore : public IJsonSerialize,
                     public IJsonDeserialize,
                     public UniqueIndexStore<std::shared_ptr<backend::Sampler>> {
public:
  explicit SamplerStore(backend::Device& device_) : device(device_) {}

  std::uint64_t unique_id(const std::shared_ptr<backend::Sampler>& sampler) const override;
  // The sampler table ("samplers.json").
  nlohmann::json serialize() override;
  void deserialize(const nlohmann::json& data) override;

  backend::Device& device;
};

// Refers to the library's materials weakly; an entry whose material is gone
// stays with identity 0 until the store is cleared.
class MaterialStore : public IJsonSerialize,
                      public IJsonDeserialize,
                      public UniqueIndexStore<std::weak_ptr<backend::Material>> {
public:
  MaterialStore(backend::MaterialLibrary& library_, TextureStore& textures_, SamplerStore& samplers_)
      : library(library_), textures(textures_), samplers(samplers_) {}

  std::uint64_t unique_id(const std::weak_ptr<backend::Material>& material) const override;
  // The material table ("materials.json"); adds the textures and samplers it names to their stores.
  nlohmann::json serialize() override;
  // Clears the library, then makes the table's materials.
  void deserialize(const nlohmann::json& data) override;
  // Holds the place of a material that no longer exists, so that the entries
  // after it keep their positions.
  void append_missing() {
    items.emplace_back();
    ext.emplace_back();
  }

  backend::MaterialLibrary& library;
  TextureStore& textures;
  SamplerStore& samplers;
};

// The four device-object stores the workspace manager owns, destroyed in reverse order.
struct DevObjStores {
  DevObjStores(backend::Device& device, backend::MaterialLibrary& library)
      : meshes(device), textures(device), samplers(device), materials(library, textures, samplers) {}

  MeshStore meshes;
  TextureStore textures;
  SamplerStore samplers;
  MaterialStore materials;
};

} // namespace ostrel::kelvo
