#pragma once
// The meshes of an object; clones share the one list with their source.

#include <memory>
#include <vector>

#include "backend/graph/mesh_wrapper.h"
#include "engine/component.h"

namespace ostrel::engine {

class MeshComponent final : public IComponent {
public:
  using MeshList = std::vector<std::shared_ptr<backend::MeshWrapper>>;

  std::shared_ptr<IComponent> clone() const override { return std::make_shared<MeshComponent>(*this); }

  std::shared_ptr<MeshList>& meshes() { return meshes_; }
  const std::shared_ptr<MeshList>& meshes() const { return meshes_; }

private:
  std::shared_ptr<MeshList> meshes_ = std::make_shared<MeshList>();
};

} // namespace ostrel::engine
