#pragma once
// The meshes of an object; clones share the one list with their source.

#include <memory>
#include <vector>

#include "backend/pass_base/mesh_wrapper.h"
#include "engine/component.h"
#include "engine/structure_generation.h"

namespace ostrel::engine {

class MeshComponent final : public IComponent {
public:
  using MeshList = std::vector<std::shared_ptr<backend::MeshWrapper>>;

  MeshComponent() = default;
  MeshComponent(const MeshComponent&) = default;
  // Assignment replaces the list, so it counts as a change too.
  MeshComponent& operator=(const MeshComponent& other) {
    bump_draw_list_generation();
    IComponent::operator=(other);
    meshes_ = other.meshes_;
    return *this;
  }

  std::shared_ptr<IComponent> clone() const override { return std::make_shared<MeshComponent>(*this); }

  // Mutable access counts as a change of which list is held (see draw_list_generation); the
  // list's contents are read afresh wherever they are used.
  std::shared_ptr<MeshList>& meshes() {
    bump_draw_list_generation();
    return meshes_;
  }
  const std::shared_ptr<MeshList>& meshes() const { return meshes_; }

private:
  std::shared_ptr<MeshList> meshes_ = std::make_shared<MeshList>();
};

} // namespace ostrel::engine
