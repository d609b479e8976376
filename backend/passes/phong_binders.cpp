/*
 * Builds the light-space matrices and keeps the constant buffers, textures and samplers that the
 * additive light passes read. A binder's set_light turns a light record into bytes and pairs them
 * with a matrix, which upload_light splits between the pixel and vertex sets; the other setters
 * write into one set each. Setters only fill the sets: bind_all, bind_material and bind_vertex
 * hand them to the context, and begin and end attach and detach all four. The spot binders also
 * share one counter.
 */
#include "backend/passes/phong_binders.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "backend/passes/camera_transforms.h"
#include "math/transform_math.h"

namespace ostrel::backend {

std::int32_t spot_pass_counter = 0;

namespace {

// Numbers repeat without clashing: vertex_set feeds the vertex stage and the other sets the pixel
// stage, and buffers (b) are numbered apart from textures and samplers (t, s). Buffer registers
// within the pixel stage must stay distinct.
constexpr std::uint32_t kTransformsRegister = 0;
constexpr std::uint32_t kLightSpaceRegister = 1;
constexpr std::uint32_t kLightRegister = 0;
constexpr std::uint32_t kMaterialRegister = 1;
constexpr std::uint32_t kFlagsRegister = 5;
constexpr std::uint32_t kCounterRegister = 6;
constexpr std::uint32_t kDiffuseSlot = 2;
constexpr std::uint32_t kSpecularSlot = 3;
constexpr std::uint32_t kExtraSlot = 4;
constexpr std::uint32_t kShadowSlot = 5;
constexpr std::size_t kMaterialBytes = 52;

// Three vec4 colours and the float shineness, 48 + 4, make the 52 bytes; a field inserted before
// shineness would shift it and stop the build here.
static_assert(offsetof(cmd_list::Material, shineness) + sizeof(float) == kMaterialBytes);

template <class T> std::span<const std::byte> bytes_of(const T& value) { return std::as_bytes(std::span(&value, 1)); }

std::shared_ptr<IDescriptorSet> make_set(internal::ImmediateCtx& context) {
  auto set = context.create_descriptor_set();
  set->set_use_base_slot(false);
  return set;
}

std::shared_ptr<Texture> make_texture(internal::ImmediateCtx& context, const std::string& name,
                                      const utils::pixel::Format& format) {
  TextureDesc desc;
  desc.meta = utils::ImageMetaData({600, 600}, format, {});
  return context.create_texture(name, desc, false);
}

// The light's look direction, normalised; a zero vector would make every
// element NaN, so it looks down -z instead.
glm::vec3 look_direction(const glm::vec4& direction) {
  const glm::vec3 d(direction);
  const float length = glm::length(d);
  return length > 1e-6f ? d / length : glm::vec3(0.0f, 0.0f, -1.0f);
}

// (0, 1, 0), unless the view looks (nearly) along it: then the look-at's cross
// product vanishes and the matrix turns NaN, so z serves as up.
glm::vec3 up_for(const glm::vec3& forward) {
  const glm::vec3 y(0.0f, 1.0f, 0.0f);
  // Both vectors have length 1, so the cross product's length is the sine of their angle: 1e-3
  // catches directions within about 0.06 degrees of straight up or down.
  return glm::length(glm::cross(forward, y)) > 1e-3f ? y : glm::vec3(0.0f, 0.0f, 1.0f);
}

// glm indexes the column first: p[2][3] puts the view-space -z into w for the perspective divide,
// and p[3][2] is the constant depth term.
glm::mat4 perspective(float m00, float m11, float m22, float m32) {
  glm::mat4 p(0.0f);
  p[0][0] = m00;
  p[1][1] = m11;
  p[2][2] = m22;
  p[2][3] = -1.0f;
  p[3][2] = m32;
  return p;
}

// Near and far of the spot projection by the pack's depth_range.
std::pair<float, float> spot_depth_range(std::int32_t preset) {
  switch (preset) {
  case 0:
    return {0.1f, 50.0f};
  case 1:
    return {0.5f, 100.0f};
  case 2:
    return {1.0f, 200.0f};
  default:
    return {0.0f, 50.0f};
  }
}

void advance_spot_pass_counter() { spot_pass_counter = (spot_pass_counter + 1) % 200; }

} // namespace

glm::mat4 directional_light_space_matrix(const DirLightRecord& light) {
  glm::mat4 p(0.0f);
  // 0.04 is 2 / 50 for the box's width and height. The depth terms are -2 / 49.9 and -50.1 / 49.9,
  // so distance 0.1 gives -1 and distance 50 gives 1; depth_range_matrix then brings that to 0..1.
  p[0][0] = p[1][1] = 0.04f;
  p[2][2] = -0.04008016f;
  p[3][2] = -1.004008f;
  p[3][3] = 1.0f;
  const glm::vec3 forward = look_direction(light.direction);
  // A directional light shines from infinitely far: only the position across
  // the direction places its shadow box. Along the direction the box is
  // centred on the world origin's plane, so moving the light back or forth
  // along its own direction changes nothing.
  const glm::vec3 position(light.position);
  // For position (3, 10, 0) and direction (0, -2, 0), forward is (0, -1, 0), the dot product -10
  // and the centre (3, 0, 0); the eye then sits at (3, 25, 0), and up_for picks z.
  const glm::vec3 centre = position - glm::dot(position, forward) * forward;
  const glm::mat4 v = math::look_at(centre - 25.0f * forward, centre, up_for(forward));
  return math::mat4_multiply(math::mat4_multiply(depth_range_matrix(), p), v);
}

glm::mat4 point_light_space_matrix(const PointLightRecord& light) {
  // 0.3926991 is half of 45 degrees in radians, so t is about 0.41421 and the two scale elements
  // about 1.81066 and 2.41421. The depth terms are -50.1 / 49.9 and -10 / 49.9, from near 0.1 and
  // far 50.
  const float t = std::tan(0.3926991f);
  const glm::mat4 p = perspective(1.0f / (t * 1.3333334f), 1.0f / t, -1.0040079f, -0.2004008f);
  const glm::vec3 eye(light.position);
  const glm::vec3 forward = look_direction(light.direction);
  return math::mat4_multiply(math::mat4_multiply(depth_range_matrix(), p),
                             math::look_at(eye, eye + forward, up_for(forward)));
}

glm::mat4 spot_light_space_matrix(const mat_internal::LightPack<SpotLightRecord>& pack) {
  const auto [near_plane, far_plane] = spot_depth_range(pack.meta.depth_range);
  // Outer cones of 0 or 180 degrees and beyond would give an infinite or
  // negative tangent.
  constexpr float kMinHalf = 0.5f * 0.017453292f, kMaxHalf = 89.5f * 0.017453292f;
  // The cosine already belongs to half the cone, so acos needs no further halving; the inner clamp
  // keeps a rounded 1.0000001 from turning acos into NaN. A 60 degree cone stores 0.8660254, which
  // gives half = 0.5236 and f = 1.732.
  const float half = std::clamp(std::acos(std::clamp(pack.light.cos_outer_cutoff, -1.0f, 1.0f)), kMinHalf, kMaxHalf);
  const float f = 1.0f / std::tan(half);
  const glm::mat4 p = perspective(f, f, -(far_plane + near_plane) / (far_plane - near_plane),
                                  -2.0f * far_plane * near_plane / (far_plane - near_plane));
  const glm::vec3 eye(pack.light.position);
  const glm::vec3 forward = look_direction(pack.light.direction);
  return math::mat4_multiply(math::mat4_multiply(depth_range_matrix(), p),
                             math::look_at(eye, eye + forward, up_for(forward)));
}

PhongBinderSets::PhongBinderSets(internal::ImmediateCtx& context, std::uint32_t record_size,
                                 std::uint32_t view_register)
    : vertex_set_(make_set(context)), light_set_(make_set(context)), view_set_(make_set(context)),
      material_set_(make_set(context)), view_register_(view_register) {
  vertex_set_->set_stages({vertex_stage});
  for (const auto* set : {&light_set_, &view_set_, &material_set_}) {
    (*set)->set_stages({pixel_stage});
  }

  const auto shadow = make_texture(context, "Shadow Texture", utils::pixel::depth24_stencil8);
  const auto shadow_sampler = context.create_sampler(SamplerDesc{});
  const auto blank = make_texture(context, "Blank Texture", utils::pixel::rgba8);
  const auto blank_sampler = context.create_sampler(SamplerDesc{});

  // Every buffer exists from the start, so a pass that skips a setter still
  // binds a complete set.
  set_transforms({glm::mat4(0.0f), glm::mat4(0.0f), glm::mat4(0.0f), glm::mat4(0.0f)});
  const std::vector<std::byte> zero_record(record_size);
  upload_light(zero_record, glm::mat4(0.0f));
  const std::array<std::byte, kMaterialBytes> zero_material{};
  material_set_->set_buffer(kMaterialRegister, zero_material);
  upload_texture_flags({0, 0, 0, 1});

  // Going through the public setters fills slots 5, 2, 3 and 4. Since those ignore null arguments,
  // a slot never returns to empty afterwards; it keeps the placeholder or the texture set last.
  set_shadow_map(shadow, shadow_sampler);
  set_diffuse_texture(blank, blank_sampler);
  set_specular_texture(blank, blank_sampler);
  set_extra_texture(blank, blank_sampler);
}

void PhongBinderSets::begin(IDeviceContext<1>& context) {
  for (const auto* set : {&vertex_set_, &light_set_, &material_set_, &view_set_}) {
    (*set)->attach(&context);
  }
}

void PhongBinderSets::end() {
  for (const auto* set : {&vertex_set_, &light_set_, &material_set_, &view_set_}) {
    (*set)->detach();
  }
}

void PhongBinderSets::bind_all(IDeviceContext<1>& context) {
  context.bind_descriptor_set(0, light_set_);
  context.bind_descriptor_set(1, material_set_);
  context.bind_descriptor_set(2, view_set_);
  context.bind_descriptor_set(2, vertex_set_);
}

void PhongBinderSets::bind_material(IDeviceContext<1>& context) { context.bind_descriptor_set(1, material_set_); }

void PhongBinderSets::bind_vertex(IDeviceContext<1>& context) { context.bind_descriptor_set(2, vertex_set_); }

void PhongBinderSets::set_transforms(const PhongTransforms& transforms) {
  vertex_set_->set_buffer(kTransformsRegister, bytes_of(transforms));
}

void PhongBinderSets::set_material_constants(const cmd_list::Material& material) {
  material_set_->set_buffer(kMaterialRegister, bytes_of(material).first(kMaterialBytes));
}

void PhongBinderSets::set_diffuse_texture(const std::shared_ptr<Texture>& texture,
                                          const std::shared_ptr<Sampler>& sampler) {
  set_material_texture(kDiffuseSlot, texture, sampler);
}

void PhongBinderSets::set_specular_texture(const std::shared_ptr<Texture>& texture,
                                           const std::shared_ptr<Sampler>& sampler) {
  set_material_texture(kSpecularSlot, texture, sampler);
}

void PhongBinderSets::set_extra_texture(const std::shared_ptr<Texture>& texture,
                                        const std::shared_ptr<Sampler>& sampler) {
  set_material_texture(kExtraSlot, texture, sampler);
}

void PhongBinderSets::set_shadow_map(const std::shared_ptr<Texture>& texture, const std::shared_ptr<Sampler>& sampler) {
  set_material_texture(kShadowSlot, texture, sampler);
}

void PhongBinderSets::set_view_position(const glm::vec4& position) {
  view_set_->set_buffer(view_register_, bytes_of(position));
}

void PhongBinderSets::upload_texture_flags(const PhongTextureFlags& flags) {
  material_set_->set_buffer(kFlagsRegister, bytes_of(flags));
}

// One light touches two sets: the record goes to the pixel stage, the matrix to the vertex stage.
// After a new light both sets matter, and bind_all covers them while bind_material alone does not.
void PhongBinderSets::upload_light(std::span<const std::byte> record, const glm::mat4& light_space) {
  light_set_->set_buffer(kLightRegister, record);
  vertex_set_->set_buffer(kLightSpaceRegister, bytes_of(light_space));
}

void PhongBinderSets::upload_counter(std::int32_t value) {
  material_set_->set_buffer(kCounterRegister, bytes_of(value));
}

void PhongBinderSets::set_material_texture(std::uint32_t slot, const std::shared_ptr<Texture>& texture,
                                           const std::shared_ptr<Sampler>& sampler) {
  // Texture and sampler are judged apart, under the same slot number. With both null, slot 5 keeps
  // the last light's shadow map, so the fourth texture flag has to be 0 for a light without one.
  if (texture) {
    material_set_->set_texture(slot, texture);
  }
  if (sampler) {
    material_set_->set_sampler(slot, sampler);
  }
}

PhongDirLight::PhongDirLight(internal::ImmediateCtx& context) : PhongBinderSets(context, sizeof(Light), 4) {}

void PhongDirLight::set_light(const Light& light) {
  upload_light(bytes_of(light), directional_light_space_matrix(light));
}

void PhongDirLight::set_texture_flags(const PhongTextureFlags& flags) { upload_texture_flags(flags); }

PhongSpotLight::PhongSpotLight(internal::ImmediateCtx& context) : PhongBinderSets(context, sizeof(SpotLight), 2) {
  advance_spot_pass_counter();
  upload_counter(spot_pass_counter);
}

void PhongSpotLight::set_light(const mat_internal::LightPack<SpotLight>& pack, const glm::mat4& light_space) {
  // The pack is 84 bytes: 72 of light, then 12 of metadata with its padding. LightPack declares
  // the light first, so the leading 72 bytes are exactly the record; reordering its members would
  // upload the wrong bytes.
  upload_light(bytes_of(pack).first(sizeof(SpotLight)), light_space);
}

void PhongSpotLight::set_texture_flags(const PhongTextureFlags& flags) {
  // Each call moves the shared counter, so calling this twice for one draw skips a value, and two
  // spot binders taking turns see 3, 4, 5 between them, not a sequence each.
  advance_spot_pass_counter();
  upload_texture_flags(flags);
  upload_counter(spot_pass_counter);
}

PhongPointLight::PhongPointLight(internal::ImmediateCtx& context) : PhongBinderSets(context, sizeof(Light), 2) {}

void PhongPointLight::set_light(const Light& light) { upload_light(bytes_of(light), point_light_space_matrix(light)); }

void PhongPointLight::set_texture_flags(const PhongTextureFlags& flags) { upload_texture_flags(flags); }

} // namespace ostrel::backend
