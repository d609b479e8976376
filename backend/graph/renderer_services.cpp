/*
 * Turns object-service calls into operations on the render system. Cameras, lights, screens and
 * pipes are created and erased through its methods, while lookups read its containers directly.
 * Video players bypass those methods and go straight to their container, with results converted
 * from the implementation type to the interface. The services hold raw pointers only, so the
 * system, player container and device must outlive their use.
 */
#include "backend/graph/renderer_services.h"

#include <utility>

#include "backend/graph/render_system_impl.h"

namespace ostrel::backend {

namespace {

// The service's view of a container lookup.
template <class Out, class In> Out as_ref(const In& found) { return found ? Out{found->get()} : Out{}; }

} // namespace

ObjCreateResult<Camera> CamService::create() { return system_->create_camera(); }
void CamService::erase(const std::uint32_t& id) { system_->erase_camera(id); }
CamService::Ref CamService::get(const std::uint32_t& id) { return system_->cameras.find(id); }
// Const on the service does not reach through the system_ pointer, so std::as_const is what makes
// the container const and selects its const lookup.
CamService::ConstRef CamService::get(const std::uint32_t& id) const { return std::as_const(system_->cameras).find(id); }

ObjCreateResult<Light> LightService::create() { return system_->create_light(); }
void LightService::erase(const std::uint32_t& id) { system_->erase_light(id); }
LightService::Ref LightService::get(const std::uint32_t& id) { return system_->lights.find(id); }
LightService::ConstRef LightService::get(const std::uint32_t& id) const {
  return std::as_const(system_->lights).find(id);
}

ObjCreateResult<Screen> ScreenService::create() { return system_->create_screen(); }
ObjCreateResult<Screen> ScreenService::create(std::string_view title, const utils::Image& icon) {
  return system_->create_screen(title, icon);
}
ObjCreateResult<Screen> ScreenService::create(std::string_view title) { return system_->create_screen(title); }
void ScreenService::erase(const std::uint32_t& id) { system_->erase_screen(id); }
ScreenService::Ref ScreenService::get(const std::uint32_t& id) { return system_->screens.find(id); }
ScreenService::ConstRef ScreenService::get(const std::uint32_t& id) const {
  return std::as_const(system_->screens).find(id);
}

ObjCreateResult<TransformPipe> TransformService::create() { return system_->create_pipe(); }
void TransformService::erase(const std::uint32_t& id) { system_->erase_pipe(id); }
TransformService::Ref TransformService::get(const std::uint32_t& id) { return system_->pipes.find(id); }
TransformService::ConstRef TransformService::get(const std::uint32_t& id) const {
  return std::as_const(system_->pipes).find(id);
}

// The container builds the concrete player from the device; the result is then repacked, with the
// same id, as the interface type callers expect.
ObjCreateResult<IVideoPlayer> PlayerService::create() {
  const ObjCreateResult<VideoPlayerImpl> created = players_->emplace(*device_);
  return {created.id, created.object};
}
void PlayerService::erase(const std::uint32_t& id) { players_->erase(id); }
// An empty lookup result becomes an empty Ref; a hit is unwrapped and rebound to the interface
// type.
PlayerService::Ref PlayerService::get(const std::uint32_t& id) { return as_ref<Ref>(players_->find(id)); }
PlayerService::ConstRef PlayerService::get(const std::uint32_t& id) const {
  return as_ref<ConstRef>(std::as_const(*players_).find(id));
}

} // namespace ostrel::backend
