#include "engine/render_system.h"

#include <map>
#include <optional>
#include <vector>

#include "engine/cam_sync_system.h"
#include "engine/light_sync_system.h"
#include "engine/logger.h"
#include "engine/object_render_system.h"
#include "engine/renderer_access.h"
#include "engine/scene.h"
#include "engine/screen_sync_system.h"

namespace ostrel::engine {

class RenderSystem::Impl {
public:
  // Held by a pick request's callback; the request is outstanding while one is alive. Cleared
  // when the render system goes first, so a late answer calls nothing.
  struct PickToken {
    Impl* owner;
  };
  using PushLog = std::vector<std::weak_ptr<IGameObject>>;

  explicit Impl(Scene& scene_)
      : scene(scene_), objects(getter()), cameras(getter()), screens(getter()), lights(getter()) {}
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;
  ~Impl() {
    if (const auto token = pick_token.lock()) {
      token->owner = nullptr;
    }
  }

  std::function<Scene&()> getter() {
    return [this]() -> Scene& { return scene; };
  }

  void select_mouse_pt(const backend::Camera& camera, const utils::ImgSize& size, const std::array<float, 2>& point) {
    auto token = std::make_shared<PickToken>(PickToken{this});
    pick_token = token;
    current_renderer().request_pick(camera, size, point, [token, camera](std::optional<unsigned> answer) {
      if (token->owner == nullptr) {
        return;
      }
      if (answer) {
        get_logger()->debug("Select ID {}", *answer);
      }
      token->owner->resolve_pick(answer, camera);
    });
  }

  // Called before the frame's pushes. The renderer answers a pick in the `render` after its
  // request, counting the mesh pushes made since the `render` before, which is this log.
  void start_frame_log() {
    this_frame.clear();
    objects.set_pick_log(pick_token.expired() ? nullptr : &this_frame);
  }

  void resolve_pick(std::optional<unsigned> answer, const backend::Camera& camera) {
    const auto found = select_callbacks.find(camera.id);
    if (found == select_callbacks.end()) {
      get_logger()->warn("Camera Handle Not Present for Select Mouse Point in Render System");
      return;
    }
    const SelectCallback callback = found->second;
    if (!callback) {
      return;
    }
    if (answer) {
      // A mesh beyond the logged pushes, or an object gone since, keeps the selection as it is.
      if (*answer < this_frame.size()) {
        if (const auto object = this_frame[*answer].lock()) {
          callback(object);
        }
      }
      return;
    }
    callback(nullptr);
    get_logger()->info("Unselect Object ");
  }

  Scene& scene;
  render::ObjectRenderSystem objects;
  render::CamSyncSystem cameras;
  render::ScreenSyncSystem screens;
  render::LightSyncSystem lights;
  std::map<std::uint32_t, SelectCallback> select_callbacks;
  std::weak_ptr<PickToken> pick_token;
  // The object of each mesh push of this frame, in push order.
  PushLog this_frame;
};

RenderSystem::RenderSystem(Scene& scene) : impl_(std::make_unique<Impl>(scene)) {}

RenderSystem::~RenderSystem() = default;

void RenderSystem::init() { impl_->objects.init(); }

void RenderSystem::update() {
  impl_->start_frame_log();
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

void RenderSystem::select_mouse_pt(const backend::Camera& camera, const utils::ImgSize& size,
                                   const std::array<float, 2>& point) {
  impl_->select_mouse_pt(camera, size, point);
}

} // namespace ostrel::engine
