#pragma once
// The materials of an object's meshes, held weakly (the material registry owns them).

#include <memory>
#include <vector>

#include "backend/graph/material.h"
#include "engine/component.h"

namespace ostrel::engine {

class MaterialComponent final : public IComponent {
public:
  std::shared_ptr<IComponent> clone() const override { return std::make_shared<MaterialComponent>(*this); }

  std::vector<std::weak_ptr<backend::Material>>& materials() { return materials_; }
  const std::vector<std::weak_ptr<backend::Material>>& materials() const { return materials_; }

private:
  std::vector<std::weak_ptr<backend::Material>> materials_;
};

} // namespace ostrel::engine
