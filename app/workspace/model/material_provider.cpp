/*
 * Resolves materials by asking the library afresh on each call, with default_material_ as a
 * shortcut that counts only while the library still lists that same object.
 */
#include "app/workspace/model/material_provider.h"

namespace ostrel::kelvo {

std::weak_ptr<backend::Material> MaterialProvider::get_default_material() {
  backend::MaterialManager& library = manager_();
  if (auto cached = default_material_.lock()) {
    // Being alive is not enough: another holder can keep a material alive after the library
    // dropped it or put a different one under its name, so the pointers must match.
    if (const auto listed = library.find_material(cached->name); listed && *listed == cached) {
      return cached;
    }
  }
  // A reopened show brings its own "Default": new objects share it as they shared the one saved.
  if (const auto found = library.find_material("Default")) {
    default_material_ = *found;
    return *found;
  }
  std::shared_ptr<backend::Material> made = backend::create_metallic_material(library, "Default");
  default_material_ = made;
  return made;
}

std::vector<std::weak_ptr<backend::Material>> MaterialProvider::list_materials() {
  backend::MaterialManager& manager = manager_();
  std::vector<std::weak_ptr<backend::Material>> materials;
  for (const std::string& name : manager.list_materials()) {
    std::optional<std::shared_ptr<backend::Material>> found = manager.find_material(name);
    // An unresolved name keeps its place: three names with the second missing give three entries,
    // the second empty.
    materials.emplace_back(found ? std::weak_ptr<backend::Material>(*found) : std::weak_ptr<backend::Material>());
  }
  return materials;
}

} // namespace ostrel::kelvo
