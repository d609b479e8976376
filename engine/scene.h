#pragma once
// The tree of game objects that the engine ticks and the renderer draws.
//
// Thread rules: main thread only; no locks.

#include <functional>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/game_object.h"
#include "engine/group_object.h"
#include "engine/obj_observer.h"
#include "engine/structure_generation.h"

namespace ostrel::engine {

class Scene {
public:
  // `on_change` runs after each add_obj_and_notify; empty is allowed.
  explicit Scene(std::function<void()> on_change);
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  // A new group object of this scene, not yet in the tree.
  std::shared_ptr<IGameObject> create_obj();
  std::shared_ptr<IGameObject> create_obj_named(std::string_view name);

  // Moves `object` under `parent` (a group), or to the root list when `parent` is empty or no group.
  void add_obj(const std::shared_ptr<IGameObject>& object, const std::shared_ptr<IGameObject>& parent);
  // add_obj, then the change callback.
  void add_obj_and_notify(const std::shared_ptr<IGameObject>& object, const std::shared_ptr<IGameObject>& parent);
  // Removes one occurrence of `object` from every list of the tree; false when it was in none.
  bool remove_obj(const std::shared_ptr<IGameObject>& object);
  // Takes every root object out of the tree, as remove_obj of each in list order does, in time
  // linear in the tree.
  void remove_all();
  bool detach_obj(const std::shared_ptr<IGameObject>& object) { return remove_obj(object); }

  // The first object named `name`, breadth-first from the roots; empty when there is none.
  std::shared_ptr<IGameObject> find_obj(std::string_view name) const;

  // Removing single components is not supported: logs and returns false.
  bool remove_component(const std::shared_ptr<IGameObject>& object, const std::shared_ptr<IComponent>& component);

  // The first component of type T of every object that has one, depth-first pre-order.
  template <class T> std::vector<std::shared_ptr<T>> collect_components() const {
    std::vector<std::shared_ptr<T>> found;
    for_each_pre_order([&found](const std::shared_ptr<IGameObject>& object) {
      if (object->has_component<T>()) {
        found.push_back(object->get_component<T>());
      }
    });
    return found;
  }

  // Calls `visit` for every object of the tree, depth-first pre-order.
  void for_each_pre_order(const std::function<void(const std::shared_ptr<IGameObject>&)>& visit) const;

  const std::vector<std::shared_ptr<IGameObject>>& root_objects() const { return roots_; }
  // Direct changes through this reference count as a change of the tree until the scene's next operation.
  std::vector<std::shared_ptr<IGameObject>>& root_objects() {
    bump_structure_generation();
    bump_tree_list_generation();
    return roots_;
  }

  // Lets a listener hear of added and removed objects (held weakly).
  void set_observer(std::weak_ptr<scene_::IObjObserver> observer) { observer_ = std::move(observer); }

private:
  bool index_ready();
  bool index_subtree(IGameObject* object, GroupObject* holder);
  void unindex_subtree(IGameObject* object);
  bool remove_walking(const std::shared_ptr<IGameObject>& object);
  void removed(const std::shared_ptr<IGameObject>& object);

  std::weak_ptr<scene_::IObjObserver> observer_;
  std::vector<std::shared_ptr<IGameObject>> roots_;
  std::function<void()> on_change_;
  // Where each object of the tree is listed: its group, or null for the root list, so that moving
  // or removing one costs its own subtree rather than a walk of the whole tree. It holds while
  // tree_list_generation() equals `indexed_` and is rebuilt otherwise; `indexed_` is 0 while the
  // tree lists an object twice (only direct list changes do that), and the removals then walk.
  std::unordered_map<const IGameObject*, GroupObject*> places_;
  std::uint64_t indexed_ = 0;
};

} // namespace ostrel::engine
