#pragma once
// The bone data of a skinned model; the render system refreshes and hands it over every frame.

#include <memory>
#include <vector>

#include "backend/pass_base/skeleton.h"
#include "engine/component.h"

namespace ostrel::engine {

class IGameObject;

class SkeletonComponent final : public IComponent {
public:
  // One skeleton: its bone objects (one per bone record), an optional root, the renderer's block.
  // The bones belong to the scene: a bone is often the skinned object itself or one of its
  // ancestors, and holding it here would keep the whole model alive after its removal.
  struct Entry {
    std::vector<std::weak_ptr<IGameObject>> bones;
    std::weak_ptr<IGameObject> root;
    backend::Skeleton block;
  };

  // Copies name the same bone and root objects as the source.
  std::shared_ptr<IComponent> clone() const override { return std::make_shared<SkeletonComponent>(*this); }

  std::vector<Entry>& entries() { return entries_; }
  const std::vector<Entry>& entries() const { return entries_; }

private:
  std::vector<Entry> entries_;
};

} // namespace ostrel::engine
