#pragma once
// The material registry: makes materials, keeps their names unique without
// regard to letter case, and holds them until they are removed, or it is
// cleared or destroyed.
//
// Thread rules: no lock; a manager and its materials are used from one thread
// at a time.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/graph/material.h"

namespace ostrel::backend {

class MaterialManager {
public:
  // Registers the default material: type "default", name "default_material", id 1.
  MaterialManager();
  MaterialManager(const MaterialManager&) = delete;
  MaterialManager& operator=(const MaterialManager&) = delete;
  // Releases the registry's references without calling any callback.
  ~MaterialManager();

  // A new material of `type` under the unique form of `name` ("{}_{}" with the
  // first free suffix 1..255); throws std::runtime_error when all are taken.
  std::weak_ptr<Material> create_material(const std::string& type, const std::string& name);
  // Gives `material` the unique form of `new_name` (its own name counts as taken).
  bool rename_material(Material& material, std::string_view new_name);
  // The first material, in creation order, named exactly `name` (case-sensitive).
  std::optional<std::shared_ptr<Material>> find_material(const std::string& name) const;
  // Every material's name in creation order.
  std::vector<std::string> list_materials() const;
  // Every material in creation order.
  std::vector<std::weak_ptr<Material>> materials() const;
  // Lets go of `material` (its name becomes free); false when it is not registered.
  bool remove_material(const Material& material);
  // Removes every material, the default one included; ids start at 1 again.
  void clear();

private:
  struct Impl;
  std::unique_ptr<Impl> impl;
};

// Other parts of the system know the registry by this name.
using MaterialLibrary = MaterialManager;

// A "default" material named `name` (made unique) with a red metallic look.
std::shared_ptr<Material> create_metallic_material(MaterialManager& manager, const std::string& name);

} // namespace ostrel::backend
