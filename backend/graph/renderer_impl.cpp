/*
 * Wires one device to a render system and a pick system that share a single pipeline store, and
 * exposes both through the renderer interface. Between frames, callers push meshes, instances and
 * skeletons into the render system; while the pick cycle is recording, the same items are mirrored
 * into the pick system. A frame then answers the pending pick from that mirror, submits the render
 * system's work and tells the cycle the frame has ended.
 */
#include "backend/graph/renderer_impl.h"

#include <stdexcept>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "backend/device/device.h"
#include "backend/device/log_throw.h"
#include "backend/device/resource_handles.h"
#include "backend/graph/pick_request.h"
#include "backend/graph/pipeline_resources.h"
#include "backend/graph/render_system_impl.h"
#include "backend/graph/renderer_services.h"
#include "backend/graph/shader_loader.h"
#include "backend/graph/shader_resources.h"
#include "backend/passes/pickup_system.h"

namespace ostrel::backend {

namespace {

// The loader lives only while the store copies its entries.
std::shared_ptr<ShaderResources> load_shaders(Device& device, std::string_view path) {
  std::unique_ptr<shader_loader::IShaderLoader> loader =
      std::make_unique<shader_loader::FileShaderLoader>(path, device);
  return std::make_shared<ShaderResources>(loader);
}

} // namespace

// Member order matters: the pipeline store comes first because both systems are built from it, and
// the render system precedes the services, which keep its address or that of its player container.
// Destruction runs backwards, so the services go before what they point to.
struct RendererImpl::Impl {
  Impl(Device& device, const std::shared_ptr<ShaderResources>& shaders)
      : pipelines(std::make_shared<PipelineResources>(device, shaders)), system(device, pipelines, shaders),
        picks(device, pipelines), cameras(&system), lights(&system), screens(&system), pipes(&system),
        players(&device, &system.video_players) {}

  std::shared_ptr<PipelineResources> pipelines;
  RenderSystemImpl system;
  PickupSystem picks;
  CamService cameras;
  LightService lights;
  ScreenService screens;
  TransformService pipes;
  PlayerService players;
  PickCycle pick;
};

// The shaders load while the argument is evaluated, so a failure there throws before any part of
// Impl exists.
RendererImpl::RendererImpl(Device& device, std::string_view materials_path)
    : impl_(std::make_unique<Impl>(device, load_shaders(device, materials_path))) {}

// Defined here because Impl is incomplete in the header, where the unique_ptr could not delete it.
RendererImpl::~RendererImpl() = default;

IObjService<Camera>& RendererImpl::camera_service() { return impl_->cameras; }
IObjService<Light>& RendererImpl::light_service() { return impl_->lights; }
screen_::IScreenService& RendererImpl::screen_service() { return impl_->screens; }
IObjService<TransformPipe>& RendererImpl::pipe_service() { return impl_->pipes; }
IObjService<IVideoPlayer>& RendererImpl::video_player_service() { return impl_->players; }

void RendererImpl::push_material(const Material& material) { impl_->system.push_material(material); }

void RendererImpl::push_instance(const Instance& instance) {
  impl_->system.push_instance(instance);
  if (impl_->pick.recording_frame()) {
    impl_->picks.add_instance(instance);
  }
}

void RendererImpl::push_mesh(const std::shared_ptr<MeshWrapper>& mesh) {
  impl_->system.push_mesh(mesh);
  if (impl_->pick.recording_frame()) {
    impl_->picks.add_mesh(mesh);
  }
}

void RendererImpl::set_skeleton(const Skeleton& skeleton) {
  impl_->system.set_skeleton(skeleton);
  if (impl_->pick.recording_frame()) {
    impl_->picks.set_skeleton(skeleton);
  }
}

void RendererImpl::request_pick(const Camera& camera, const utils::ImgSize& size, const std::array<float, 2>& point,
                                PickCallback callback) {
  PickRequest::Callback stored;
  // An empty callback has to stay empty: wrapped in the lambda it would look callable, then throw
  // std::bad_function_call when answered.
  if (callback) {
    stored = [answer = std::move(callback)](std::optional<std::uint32_t>&& index) { answer(std::move(index)); };
  }
  impl_->pick.request(camera, size, point, std::move(stored), impl_->picks);
}

void RendererImpl::render() {
  // Answered before the frame is recorded, so its filters already draw the new selection.
  impl_->pick.serve(impl_->picks);
  impl_->system.submit_render();
  impl_->pick.end_render(impl_->picks);
}

EnvBox* RendererImpl::create_skybox_texture(const std::shared_ptr<Texture>& texture) {
  // Has to precede the message below, which reads the texture's id.
  if (!texture) {
    log_throw<std::invalid_argument>("Env Box Create Texture Empty");
  }
  const std::string message = fmt::format("Env Box Create Texture {} Target not Cube Map", texture->id);
  if (texture->target != texture::target_type::cube_map) {
    log_throw<std::invalid_argument>(message);
  }
  return impl_->system.set_env_box(EnvBox{texture, 1});
}

// These references point into Impl and are valid only while the renderer lives.
RenderSystemImpl& RendererImpl::render_system() { return impl_->system; }
PickupSystem& RendererImpl::pickup_system() { return impl_->picks; }
const PickCycle& RendererImpl::pick_cycle() const { return impl_->pick; }

} // namespace ostrel::backend
