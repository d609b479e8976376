/*
 * Feeds a shader pair its constants and textures through two descriptor sets, one for the vertex
 * stage with the transform and one for the pixel stage with the colour, the flags and two texture
 * and sampler pairs. The constructor fills the flags and both pairs with defaults. For a pass,
 * begin attaches both sets to its context, the setters write into the sets, bind puts them on the
 * context and end detaches them.
 */
#include "backend/passes/ambient_binder.h"

#include <span>

namespace ostrel::backend {

namespace {

// Transform and colour can both use register 0 because they live in different sets for different
// stages.
constexpr std::uint32_t kTransformRegister = 0;
constexpr std::uint32_t kColourRegister = 0;
constexpr std::uint32_t kFlagsRegister = 5;
constexpr std::uint32_t kFirstSlot = 2;
constexpr std::uint32_t kSecondSlot = 3;

// The span points at the value and copies nothing, so it must not be kept beyond the value's life;
// a temporary such as the {0, 0, 0} flags lasts only for the call. The size follows from the type:
// 64 bytes for a glm::mat4, 16 for a glm::vec4.
template <class T> std::span<const std::byte> bytes_of(const T& value) { return std::as_bytes(std::span(&value, 1)); }

std::shared_ptr<IDescriptorSet> make_set(internal::ImmediateCtx& context, std::int32_t stage) {
  auto set = context.create_descriptor_set();
  set->set_use_base_slot(false);
  set->set_stages({stage});
  return set;
}

// Texture and sampler share one slot number. An empty argument is skipped and does not clear
// anything, so passing a texture with no sampler replaces the picture and leaves the sampler set
// before.
void set_slot(IDescriptorSet& set, std::uint32_t slot, const std::shared_ptr<Texture>& texture,
              const std::shared_ptr<Sampler>& sampler) {
  if (texture) {
    set.set_texture(slot, texture);
  }
  if (sampler) {
    set.set_sampler(slot, sampler);
  }
}

} // namespace

AmbientBinder::AmbientBinder(internal::ImmediateCtx& context)
    : vertex_set_(make_set(context, vertex_stage)), pixel_set_(make_set(context, pixel_stage)) {
  // Nothing is attached yet, so this goes through the immediate context.
  set_texture_flags({0, 0, 0});

  // One blank texture and one default sampler serve both slots, so each has something to sample
  // before a setter is called.
  TextureDesc desc;
  desc.meta = utils::ImageMetaData({600, 600}, utils::pixel::rgba8, {});
  const auto blank = context.create_texture("Blank Texture", desc, false);
  const auto sampler = context.create_sampler(SamplerDesc{});
  set_slot(*pixel_set_, kFirstSlot, blank, sampler);
  set_slot(*pixel_set_, kSecondSlot, blank, sampler);
}

AmbientBinder::~AmbientBinder() {
  pixel_set_.reset();
  vertex_set_.reset();
}

// The sets receive the address of the context, so call end() before that context goes away.
void AmbientBinder::begin(IDeviceContext<1>& context) {
  vertex_set_->attach(&context);
  pixel_set_->attach(&context);
}

void AmbientBinder::end() {
  vertex_set_->detach();
  pixel_set_->detach();
}

void AmbientBinder::bind(IDeviceContext<1>& context) {
  bind_pixel_set(context);
  bind_vertex_set(context);
}

// The 0 here and the 2 below are set positions, separate from the register and slot numbers above.
void AmbientBinder::bind_pixel_set(IDeviceContext<1>& context) { context.bind_descriptor_set(0, pixel_set_); }

void AmbientBinder::bind_vertex_set(IDeviceContext<1>& context) { context.bind_descriptor_set(2, vertex_set_); }

void AmbientBinder::set_transform(const glm::mat4& transform) {
  vertex_set_->set_buffer(kTransformRegister, bytes_of(transform));
}

void AmbientBinder::set_colour(const glm::vec4& colour) { pixel_set_->set_buffer(kColourRegister, bytes_of(colour)); }

void AmbientBinder::set_texture_flags(const std::array<std::uint32_t, 3>& flags) {
  pixel_set_->set_buffer(kFlagsRegister, bytes_of(flags));
}

void AmbientBinder::set_first_texture(const std::shared_ptr<Texture>& texture,
                                      const std::shared_ptr<Sampler>& sampler) {
  set_slot(*pixel_set_, kFirstSlot, texture, sampler);
}

void AmbientBinder::set_second_texture(const std::shared_ptr<Texture>& texture,
                                       const std::shared_ptr<Sampler>& sampler) {
  set_slot(*pixel_set_, kSecondSlot, texture, sampler);
}

} // namespace ostrel::backend
