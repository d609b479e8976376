#include "engine/game_object.h"

#include "engine/logger.h"
#include "engine/structure_generation.h"

namespace ostrel::engine {

IGameObject::IGameObject(SceneGetter scene_getter)
    : alive_(std::make_shared<bool>(false)), service_(std::make_shared<ComponentService>(owner_getter())),
      scene_getter_(std::move(scene_getter)) {}

IGameObject::IGameObject(const IGameObject& source)
    : enable_shared_from_this(), alive_(std::make_shared<bool>(false)),
      service_(ComponentService::copy_of(owner_getter(), *source.service_)), scene_getter_(source.scene_getter_),
      name_(source.name_) {}

IGameObject::~IGameObject() {
  // Caches holding plain pointers into the tree must not outlive an object unnoticed.
  bump_structure_generation();
  get_logger()->info("IGame Obj Destruct {}", name_);
}

ComponentService::OwnerGetter IGameObject::owner_getter() {
  // The token tells a component outliving its object that there is nothing left to reach.
  return [alive = std::weak_ptr<bool>(alive_), this]() -> std::weak_ptr<IGameObject> {
    if (alive.expired()) {
      return {};
    }
    return weak_from_this();
  };
}

std::vector<std::shared_ptr<IGameObject>> IGameObject::children() const { return {}; }

void IGameObject::set_parent(std::weak_ptr<IGameObject> parent) {
  parent_ = std::move(parent);
  bump_structure_generation();
}

std::vector<std::shared_ptr<IGameObject>> children_of(const IGameObject& object) { return object.children(); }

} // namespace ostrel::engine
