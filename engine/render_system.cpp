#include "engine/render_system.h"

#include <map>

#include "engine/cam_sync_system.h"
#include "engine/light_sync_system.h"
#include "engine/object_render_system.h"
#include "engine/renderer_access.h"
#include "engine/scene.h"
#include "engine/screen_sync_system.h"

namespace ostrel::engine {

class RenderSystem::Impl {
public:
  explicit Impl(Scene& scene_)
      : scene(scene_), objects(getter()), cameras(getter()), screens(getter()), lights(getter()) {}

  std::function<Scene&()> getter() {
    return [this]() -> Scene& { return scene; };
  }

  Scene& scene;
  render::ObjectRenderSystem objects;
  render::CamSyncSystem cameras;
  render::ScreenSyncSystem screens;
  render::LightSyncSystem lights;
  std::map<std::uint32_t, SelectCallback> select_callbacks;
};

RenderSystem::RenderSystem(Scene& scene) : impl_(std::make_unique<Impl>(scene)) {}

RenderSystem::~RenderSystem() = default;

void RenderSystem::init() { impl_->objects.init(); }

void RenderSystem::update() {
  {
    // Parents come before their children in the packs, so each world matrix is worked out once.
    TranslationComponent::WorldCacheScope cache;
    impl_->objects.tick();
    impl_->cameras.tick();
    impl_->screens.tick();
    impl_->lights.tick();
  }
  // Outside the cache: filters drawn during render may move objects.
  current_renderer().render();
}

void RenderSystem::set_select_callback(const backend::Camera& camera, SelectCallback callback) {
  impl_->select_callbacks[camera.id] = std::move(callback);
}

} // namespace ostrel::engine
