#pragma once
// Gives every primitive the shared "Default" material and lists the renderer's
// materials for the asset stores. The renderer's library owns the materials;
// this only holds them weakly.
//
// Thread rules: main thread only.

#include <functional>
#include <memory>
#include <vector>

#include "backend/graph/material.h"
#include "backend/graph/material_manager.h"

namespace ostrel::kelvo {

class MaterialProvider {
public:
  using ManagerGetter = std::function<backend::MaterialManager&()>;

  explicit MaterialProvider(ManagerGetter manager) : manager_(std::move(manager)) {}

  // The cached "Default" material while the library holds it; otherwise the
  // library's material named "Default" (a loaded show's), else a new one.
  std::weak_ptr<backend::Material> get_default_material();
  // One reference per library name, in the library's order; empty where the
  // name no longer resolves.
  std::vector<std::weak_ptr<backend::Material>> list_materials();

  backend::MaterialManager& manager() { return manager_(); }

private:
  ManagerGetter manager_;
  std::weak_ptr<backend::Material> default_material_;
};

} // namespace ostrel::kelvo
