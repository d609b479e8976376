#include "engine/scene.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <utility>

#include "base/logger.h"

namespace ostrel::engine {

namespace {

void visit_pre_order(const std::vector<std::shared_ptr<IGameObject>>& list,
                     const std::function<void(const std::shared_ptr<IGameObject>&)>& visit) {
  for (const auto& object : list) {
    visit(object);
    if (auto* group = dynamic_cast<const GroupObject*>(object.get())) {
      visit_pre_order(group->child_list(), visit);
    } else if (auto children = object->children(); !children.empty()) {
      visit_pre_order(children, visit);
    }
  }
}

} // namespace

Scene::Scene(std::function<void()> on_change) : on_change_(std::move(on_change)) {}

std::shared_ptr<IGameObject> Scene::create_obj() {
  return std::make_shared<GroupObject>([this]() -> Scene& { return *this; });
}

std::shared_ptr<IGameObject> Scene::create_obj_named(std::string_view name) {
  auto object = create_obj();
  object->set_name(std::string(name));
  return object;
}

void Scene::add_obj(const std::shared_ptr<IGameObject>& target, const std::shared_ptr<IGameObject>& parent) {
  // `target` may be a list entry that the removal below erases.
  const std::shared_ptr<IGameObject> object = target;
  remove_obj(object);
  const bool indexed = index_ready();
  if (auto group = std::dynamic_pointer_cast<GroupObject>(parent)) {
    group->add_child(object);
    // A group outside the tree takes the object out of it too: nothing to index.
    if (indexed && (!places_.contains(group.get()) || index_subtree(object.get(), group.get()))) {
      indexed_ = tree_list_generation();
    } else {
      indexed_ = 0;
    }
  } else {
    roots_.push_back(object);
    bump_structure_generation();
    object->set_parent({});
    indexed_ = indexed && index_subtree(object.get(), nullptr) ? tree_list_generation() : 0;
  }
  if (auto observer = observer_.lock()) {
    observer->object_added(object);
  }
}

void Scene::add_obj_and_notify(const std::shared_ptr<IGameObject>& object, const std::shared_ptr<IGameObject>& parent) {
  add_obj(object, parent);
  if (on_change_) {
    on_change_();
  }
}

bool Scene::remove_obj(const std::shared_ptr<IGameObject>& target) {
  // Callers may pass a reference to the very list entry this erases.
  const std::shared_ptr<IGameObject> object = target;
  if (!index_ready()) {
    return remove_walking(object);
  }
  const auto place = places_.find(object.get());
  if (place == places_.end()) {
    return false;
  }
  std::vector<std::shared_ptr<IGameObject>>& list = place->second ? place->second->child_list_for_removal() : roots_;
  // Listed once, so the first match is the only one; the last roots are the likeliest to go.
  const auto hit = std::find(list.rbegin(), list.rend(), object);
  if (hit == list.rend()) {
    indexed_ = 0;
    return remove_walking(object);
  }
  list.erase(std::next(hit).base());
  unindex_subtree(object.get());
  removed(object);
  return true;
}

void Scene::remove_all() {
  if (!index_ready()) {
    const std::vector<std::shared_ptr<IGameObject>> roots = roots_;
    for (const auto& object : roots) {
      remove_obj(object);
    }
    return;
  }
  // Each object is listed once, so taking the root list takes the whole tree.
  const std::vector<std::shared_ptr<IGameObject>> roots = std::move(roots_);
  roots_.clear();
  places_.clear();
  for (const auto& object : roots) {
    removed(object);
  }
}

// The walk covers the whole tree: an object put into two lists leaves both.
bool Scene::remove_walking(const std::shared_ptr<IGameObject>& object) {
  bool found = false;
  std::deque<std::vector<std::shared_ptr<IGameObject>>*> queue{&roots_};
  while (!queue.empty()) {
    auto* list = queue.front();
    queue.pop_front();
    if (auto hit = std::find(list->begin(), list->end(), object); hit != list->end()) {
      list->erase(hit);
      found = true;
    }
    for (const auto& entry : *list) {
      if (auto* group = dynamic_cast<GroupObject*>(entry.get())) {
        queue.push_back(&group->child_list_for_removal());
      }
    }
  }
  if (found) {
    indexed_ = 0;
    removed(object);
  }
  return found;
}

// What every removal does once the object is out of its lists.
void Scene::removed(const std::shared_ptr<IGameObject>& object) {
  bump_structure_generation();
  object->set_parent({});
  if (auto observer = observer_.lock()) {
    observer->object_removed(object);
  }
}

bool Scene::index_ready() {
  if (indexed_ != 0 && indexed_ == tree_list_generation()) {
    return true;
  }
  places_.clear();
  for (const auto& object : roots_) {
    if (!index_subtree(object.get(), nullptr)) {
      places_.clear();
      indexed_ = 0;
      return false;
    }
  }
  indexed_ = tree_list_generation();
  return true;
}

// False when an object of the subtree is listed already (or twice in it, or in a cycle).
bool Scene::index_subtree(IGameObject* object, GroupObject* holder) {
  std::vector<std::pair<IGameObject*, GroupObject*>> pending{{object, holder}};
  while (!pending.empty()) {
    const auto [next, group] = pending.back();
    pending.pop_back();
    if (next == nullptr || !places_.emplace(next, group).second) {
      return false;
    }
    if (auto* children = dynamic_cast<GroupObject*>(next)) {
      for (const auto& child : std::as_const(*children).child_list()) {
        pending.emplace_back(child.get(), children);
      }
    }
  }
  return true;
}

void Scene::unindex_subtree(IGameObject* object) {
  std::vector<IGameObject*> pending{object};
  while (!pending.empty()) {
    IGameObject* next = pending.back();
    pending.pop_back();
    places_.erase(next);
    if (auto* group = dynamic_cast<GroupObject*>(next)) {
      for (const auto& child : std::as_const(*group).child_list()) {
        pending.push_back(child.get());
      }
    }
  }
}

std::shared_ptr<IGameObject> Scene::find_obj(std::string_view name) const {
  std::deque<std::shared_ptr<IGameObject>> queue(roots_.begin(), roots_.end());
  while (!queue.empty()) {
    auto object = std::move(queue.front());
    queue.pop_front();
    if (object->name() == name) {
      return object;
    }
    for (auto& child : object->children()) {
      queue.push_back(std::move(child));
    }
  }
  return {};
}

bool Scene::remove_component(const std::shared_ptr<IGameObject>&, const std::shared_ptr<IComponent>&) {
  utils::get_logger()->debug("Remove Component Function not implemented yet");
  return false;
}

void Scene::for_each_pre_order(const std::function<void(const std::shared_ptr<IGameObject>&)>& visit) const {
  visit_pre_order(roots_, visit);
}

} // namespace ostrel::engine
