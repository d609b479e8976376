#pragma once
// Hooks a scene can notify when objects enter or leave it.

#include <memory>

namespace ostrel::engine {
class IGameObject;
}

namespace ostrel::engine::scene_ {

class IObjObserver {
public:
  virtual ~IObjObserver() = default;
  virtual void object_added(const std::shared_ptr<IGameObject>&) {}
  virtual void object_changed(const std::shared_ptr<IGameObject>&) {}
  virtual void object_removed(const std::shared_ptr<IGameObject>&) {}
  virtual void object_renamed(const std::shared_ptr<IGameObject>&) {}
};

} // namespace ostrel::engine::scene_
