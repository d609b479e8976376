#pragma once
// The system through which the scene reaches the renderer every tick.
//
// Thread rules: main thread only; the renderer's callbacks run inside update on the same thread.

#include <cstdint>
#include <functional>
#include <memory>

#include "backend/graph/camera.h"
#include "engine/system.h"

namespace ostrel::engine {

class IGameObject;
class Scene;

class RenderSystem : public System {
public:
  using SelectCallback = std::function<void(const std::shared_ptr<IGameObject>&)>;

  explicit RenderSystem(Scene& scene);
  ~RenderSystem() override;

  // Fills the object packs; cameras, screens and lights follow on their first timed refill.
  void init();
  // One frame: object pushes and camera, screen, light sync (each with its refill), then render.
  void update();
  // Stores the selection callback of `camera`, replacing an earlier one.
  void set_select_callback(const backend::Camera& camera, SelectCallback callback);

  class Impl;

private:
  std::unique_ptr<Impl> impl_;
};

} // namespace ostrel::engine
