#pragma once
// A game object that holds children; the scene makes only these.

#include <memory>
#include <vector>

#include "engine/game_object.h"
#include "engine/structure_generation.h"

namespace ostrel::engine {

class GroupObject : public IGameObject {
public:
  explicit GroupObject(SceneGetter scene_getter);
  GroupObject(const GroupObject& source) = delete;
  ~GroupObject() override;

  // Copies the object and, recursively, its whole subtree.
  std::shared_ptr<IGameObject> clone() const override;
  std::vector<std::shared_ptr<IGameObject>> children() const override { return children_; }

  // The child list itself, for walks that must not copy it.
  const std::vector<std::shared_ptr<IGameObject>>& child_list() const { return children_; }
  // Direct changes through this reference count as a change of the tree until the scene's next operation.
  std::vector<std::shared_ptr<IGameObject>>& child_list() {
    bump_structure_generation();
    bump_tree_list_generation();
    return children_;
  }

  // The child list for the scene's removal walk, which counts its own changes.
  std::vector<std::shared_ptr<IGameObject>>& child_list_for_removal() { return children_; }

  // Appends `child` and makes this group its parent; throws std::bad_weak_ptr (after appending)
  // when no shared reference owns this group.
  void add_child(std::shared_ptr<IGameObject> child);

private:
  struct CopyTag {};

public:
  GroupObject(CopyTag, const GroupObject& source);

private:
  std::vector<std::shared_ptr<IGameObject>> children_;
};

} // namespace ostrel::engine
