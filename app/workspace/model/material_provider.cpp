#include "app/workspace/model/material_provider.h"

namespace ostrel::kelvo {

std::weak_ptr<backend::Material> MaterialProvider::get_default_material() {
  if (auto cached = default_material_.lock()) {
    return cached;
  }
  std::shared_ptr<backend::Material> made = backend::create_metallic_material(manager_(), "Default");
  default_material_ = made;
  return made;
}

std::vector<std::weak_ptr<backend::Material>> MaterialProvider::list_materials() {
  backend::MaterialManager& manager = manager_();
  std::vector<std::weak_ptr<backend::Material>> materials;
  for (const std::string& name : manager.list_materials()) {
    std::optional<std::shared_ptr<backend::Material>> found = manager.find_material(name);
    materials.emplace_back(found ? std::weak_ptr<backend::Material>(*found) : std::weak_ptr<backend::Material>());
  }
  return materials;
}

} // namespace ostrel::kelvo
