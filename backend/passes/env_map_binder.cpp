/*
 * Keeps the skybox program's inputs in two descriptor sets, one per shader stage, and hands them
 * to a pass's context. begin attaches both sets to the context, bind puts them at indices 0 and 1,
 * and end detaches them.
 */
#include "backend/passes/env_map_binder.h"

#include <span>

namespace ostrel::backend {

namespace {

// t0 and s0 of the environment program.
constexpr std::uint32_t kEnvironmentSlot = 0;
// b0 of the vertex program.
constexpr std::uint32_t kViewProjectionRegister = 0;

std::shared_ptr<IDescriptorSet> make_set(internal::ImmediateCtx& context, std::int32_t stage) {
  auto set = context.create_descriptor_set();
  set->set_stages({stage});
  // Registers stay as given: b0 and t0 do not shift with the index a set is bound at.
  set->set_use_base_slot(false);
  return set;
}

} // namespace

EnvMapBinder::EnvMapBinder(internal::ImmediateCtx& context)
    : vertex_set_(make_set(context, vertex_stage)), pixel_set_(make_set(context, pixel_stage)) {}

void EnvMapBinder::begin(IDeviceContext<1>& context) {
  // The set takes the context's plain address, so end has to run before that context goes away.
  vertex_set_->attach(&context);
  pixel_set_->attach(&context);
}

void EnvMapBinder::end() {
  vertex_set_->detach();
  pixel_set_->detach();
}

void EnvMapBinder::bind(IDeviceContext<1>& context) {
  context.bind_descriptor_set(0, vertex_set_);
  context.bind_descriptor_set(1, pixel_set_);
}

void EnvMapBinder::set_view_projection(const glm::mat4& view_projection) {
  vertex_set_->set_buffer(kViewProjectionRegister, std::as_bytes(std::span(&view_projection, 1)));
}

void EnvMapBinder::set_environment(const std::shared_ptr<Texture>& texture, const std::shared_ptr<Sampler>& sampler) {
  if (texture) {
    pixel_set_->set_texture(kEnvironmentSlot, texture);
  }
  if (sampler) {
    pixel_set_->set_sampler(kEnvironmentSlot, sampler);
  }
}

} // namespace ostrel::backend
