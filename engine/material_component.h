#pragma once
// The materials of an object's meshes, held weakly (the material registry owns them).

#include <memory>
#include <vector>

#include "backend/graph/material.h"
#include "engine/component.h"
#include "engine/structure_generation.h"

namespace ostrel::engine {

class MaterialComponent final : public IComponent {
public:
  MaterialComponent() = default;
  MaterialComponent(const MaterialComponent&) = default;
  // Assignment replaces the list, so it counts as a change too.
  MaterialComponent& operator=(const MaterialComponent& other) {
    bump_draw_list_generation();
    IComponent::operator=(other);
    materials_ = other.materials_;
    return *this;
  }

  std::shared_ptr<IComponent> clone() const override { return std::make_shared<MaterialComponent>(*this); }

  // Mutable access counts as a change of the list (see draw_list_generation).
  std::vector<std::weak_ptr<backend::Material>>& materials() {
    bump_draw_list_generation();
    return materials_;
  }
  const std::vector<std::weak_ptr<backend::Material>>& materials() const { return materials_; }

private:
  std::vector<std::weak_ptr<backend::Material>> materials_;
};

} // namespace ostrel::engine
