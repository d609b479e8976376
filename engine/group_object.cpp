/*
 * Implements the tree node that holds children; cloning rebuilds the subtree through add_child,
 * which links child and parent and bumps both generation counters.
 */
#include "engine/group_object.h"

#include "engine/logger.h"
#include "engine/structure_generation.h"

namespace ostrel::engine {

GroupObject::GroupObject(SceneGetter scene_getter) : IGameObject(std::move(scene_getter)) {}

GroupObject::GroupObject(CopyTag, const GroupObject& source) : IGameObject(source) {}

GroupObject::~GroupObject() {
  get_logger()->info("Group Obj Destruct {}", name());
  children_.clear();
}

std::shared_ptr<IGameObject> GroupObject::clone() const {
  // Must be held by a shared pointer before children are added, because add_child calls
  // shared_from_this.
  auto copy = std::make_shared<GroupObject>(CopyTag{}, *this);
  for (const auto& child : children_) {
    copy->add_child(child->clone());
  }
  return copy;
}

void GroupObject::add_child(std::shared_ptr<IGameObject> child) {
  children_.push_back(child);
  bump_structure_generation();
  bump_tree_list_generation();
  child->set_parent(shared_from_this());
}

} // namespace ostrel::engine
