#pragma once
// A named node of the scene tree; what it is comes from its components.
//
// Thread rules: main thread only. Always held by shared references.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/component_service.h"

namespace ostrel::engine {

class Scene;

class IGameObject : public std::enable_shared_from_this<IGameObject> {
public:
  using SceneGetter = std::function<Scene&()>;

  explicit IGameObject(SceneGetter scene_getter);
  IGameObject& operator=(const IGameObject&) = delete;
  virtual ~IGameObject();

  // A deep copy outside every list; its components are clones owned by the copy.
  virtual std::shared_ptr<IGameObject> clone() const = 0;
  // A copy of the child list; empty for objects that are no group.
  virtual std::vector<std::shared_ptr<IGameObject>> children() const;

  // The scene; throws std::bad_function_call without a scene getter.
  Scene& get_scene() const { return scene_getter_(); }

  const std::string& name() const { return name_; }
  void set_name(std::string name) { name_ = std::move(name); }

  // The group holding this object; empty in the root list or outside the tree.
  const std::weak_ptr<IGameObject>& parent() const { return parent_; }
  // Kept by the scene and by groups as they move the object.
  void set_parent(std::weak_ptr<IGameObject> parent);

  ComponentService& component_service() const { return *service_; }
  ComponentService::Entry add_component(std::shared_ptr<IComponent> component) {
    return service_->add_component(std::move(component));
  }
  template <class T> std::shared_ptr<T> get_component() const { return service_->get<T>(); }
  // As get_component, without taking a reference: valid while the object holds the component.
  template <class T> T* find_component() const { return service_->find<T>(); }
  template <class T> std::vector<std::shared_ptr<T>> get_all() const { return service_->get_all<T>(); }
  template <class T> bool has_component() const { return service_->has<T>(); }
  template <class... T> bool has_all() const { return (service_->has<T>() && ...); }

protected:
  // The copy takes the name and scene getter and clones the components; it has no parent.
  IGameObject(const IGameObject& source);

private:
  ComponentService::OwnerGetter owner_getter();

  std::weak_ptr<IGameObject> parent_;
  std::shared_ptr<bool> alive_;
  std::shared_ptr<ComponentService> service_;
  SceneGetter scene_getter_;
  std::string name_ = "xxx";
};

// The object's children.
std::vector<std::shared_ptr<IGameObject>> children_of(const IGameObject& object);

} // namespace ostrel::engine
