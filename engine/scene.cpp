#include "engine/scene.h"

#include <algorithm>
#include <deque>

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
  if (auto group = std::dynamic_pointer_cast<GroupObject>(parent)) {
    group->add_child(object);
  } else {
    roots_.push_back(object);
    bump_structure_generation();
    object->set_parent({});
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
  // The walk covers the whole tree: an object put into two lists leaves both.
  bool removed = false;
  std::deque<std::vector<std::shared_ptr<IGameObject>>*> queue{&roots_};
  while (!queue.empty()) {
    auto* list = queue.front();
    queue.pop_front();
    if (auto hit = std::find(list->begin(), list->end(), object); hit != list->end()) {
      list->erase(hit);
      removed = true;
    }
    for (const auto& entry : *list) {
      if (auto* group = dynamic_cast<GroupObject*>(entry.get())) {
        queue.push_back(&group->child_list_for_removal());
      }
    }
  }
  if (removed) {
    bump_structure_generation();
    object->set_parent({});
    if (auto observer = observer_.lock()) {
      observer->object_removed(object);
    }
  }
  return removed;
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
