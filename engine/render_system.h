#pragma once
// The system through which the scene reaches the renderer every tick.
//
// Thread rules: main thread only; the renderer's callbacks run inside update on the same thread.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "base/image.h"
#include "backend/pass_base/camera.h"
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
  // Asks the renderer for the object under `point` (pixels from the top left) of `camera`'s
  // `size` image. The answer goes to the camera's selection callback inside the next `update`
  // (before that frame is drawn, so its filters show the selection): the object whose mesh is
  // under the point, or the empty reference on a miss.
  void select_mouse_pt(const backend::Camera& camera, const utils::ImgSize& size, const std::array<float, 2>& point);

  class Impl;

private:
  std::unique_ptr<Impl> impl_;
};

} // namespace ostrel::engine
