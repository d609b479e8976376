#pragma once
// What the material editor and the asset browser change through the
// workspace: materials made, removed, renamed and stripped of a texture, and
// samplers made for a material's texture or given a new description.
// A material that no longer exists is left alone.

#include <memory>
#include <string>

#include "app/workspace/store/device_stores.h"
#include "backend/device/resource_descs.h"

namespace ostrel::kelvo {

class MaterialOperations {
public:
  MaterialOperations(backend::MaterialLibrary& library, backend::Device& device, MaterialStore& materials)
      : library_(library), device_(device), materials_(materials) {}

  // A metallic material of the "default" template, listed in the store.
  void add_material(const std::string& name);
  // Takes it out of the store (later entries move up); the material itself stays.
  void remove_material(const std::weak_ptr<backend::Material>& material);
  // `slot` exactly "Ambient", "Diffuse" or "Specular"; anything else changes nothing.
  void remove_material_texture(const std::weak_ptr<backend::Material>& material, const std::string& slot);
  void rename_material(const std::weak_ptr<backend::Material>& material, const std::string& name);
  // A sampler of the default description, bound to the material's first
  // entry holding `texture`; empty when the material is gone or none was made.
  std::shared_ptr<backend::Sampler> create_sampler(const std::weak_ptr<backend::Material>& material,
                                                   const std::shared_ptr<backend::Texture>& texture);
  void update_sampler(const std::shared_ptr<backend::Sampler>& sampler, const backend::SamplerDesc& desc);

private:
  backend::MaterialLibrary& library_;
  backend::Device& device_;
  MaterialStore& materials_;
};

} // namespace ostrel::kelvo
